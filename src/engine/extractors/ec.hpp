#pragma once
// EC keys: private keys as a SEC 1 ECPrivateKey, alone or inside a PKCS#8
// PrivateKeyInfo, and public keys in SubjectPublicKeyInfo form.

#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"

namespace quendrel::engine::extractors {

class EcMatchAndExtract final : public PemOrDerExtractor<EcMatchAndExtract> {
 public:
  // Items that are one complete DER object.
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);
  // Private key first (SEC 1, then PKCS#8), then public key. The curve is
  // named only for P-256; the size is the bit length of the group order.
  static engine::ExtractResult extract_from_der(ByteView der);
};

}  // namespace quendrel::engine::extractors
