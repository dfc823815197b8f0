#pragma once
// Encrypted private keys: a PKCS#8 EncryptedPrivateKeyInfo protected by a
// PKCS#5 scheme (PBES1, or PBES2 with PBKDF2 or scrypt). The key is never
// decrypted; only the cipher is reported.

#include <optional>
#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"
#include "model/fwd.hpp"

namespace quendrel::engine::extractors {

class EncryptedMatchAndExtract final : public FileExtractor<EncryptedMatchAndExtract> {
 public:
  // The file looks like PEM or DER.
  bool matches(std::string_view path, engine::ContentReader& content_reader,
               engine::FileContext& file_context) const override;

  // Items that are one complete DER object.
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);
  // A PrivateKey finding (algorithm Hidden, Encrypted with the cipher) for a
  // well-formed EncryptedPrivateKeyInfo with a recognised scheme; none
  // otherwise. Never fails.
  static engine::ExtractResult extract_from_der(ByteView der);

  // The cipher of a DER EncryptedPrivateKeyInfo making up the whole input.
  static std::optional<model::CryptographicAlgorithm> decode_cipher(ByteView der);
};

}  // namespace quendrel::engine::extractors
