#pragma once
// RSA keys: public keys in SubjectPublicKeyInfo form, and private keys as a
// PKCS#1 RSAPrivateKey, alone or inside a PKCS#8 PrivateKeyInfo.

#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"

namespace quendrel::engine::extractors {

class RsaMatchAndExtract final : public PemOrDerExtractor<RsaMatchAndExtract> {
 public:
  // PKCS#8 and SubjectPublicKeyInfo items, and any other item that is one
  // complete DER object (which may be a PKCS#1 private key).
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);
  // A PublicKey finding for a SubjectPublicKeyInfo holding an RSA key, a
  // PrivateKey finding for an RSAPrivateKey (bare or in PKCS#8), else none.
  static engine::ExtractResult extract_from_der(ByteView der);
};

}  // namespace quendrel::engine::extractors
