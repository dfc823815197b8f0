#pragma once
// Ed25519 keys: private keys in PKCS#8 form (v1 of RFC 5208, or v2 of RFC
// 5958 with the public key embedded) and public keys in SubjectPublicKeyInfo
// form.

#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"

namespace quendrel::engine::extractors {

class Ed25519MatchAndExtract final : public PemOrDerExtractor<Ed25519MatchAndExtract> {
 public:
  // Items that are a PKCS#8 PrivateKeyInfo or a SubjectPublicKeyInfo.
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);
  // Private key first, then public key; keys of other types give nothing.
  static engine::ExtractResult extract_from_der(ByteView der);
};

}  // namespace quendrel::engine::extractors
