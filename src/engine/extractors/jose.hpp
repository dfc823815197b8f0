#pragma once
// JSON web keys and compact JOSE tokens. A key, whatever its type, becomes a
// symmetric-key finding named by its "alg"; a three-part token becomes a JWS
// header finding and a five-part one a JWE header finding. Only a token's
// header is decoded; nothing is verified or decrypted, and no address in a
// header is fetched.

#include <string_view>

#include "engine/contracts.hpp"
#include "engine/extractors/jose_reader.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"
#include "model/fwd.hpp"

namespace quendrel::engine::extractors {

class JoseMatchAndExtract final : public FileExtractor<JoseMatchAndExtract> {
 public:
  // First bytes that are UTF-8 as a whole and hold something like a JSON
  // object or a compact token anywhere.
  bool matches(std::string_view path, engine::ContentReader& content_reader,
               engine::FileContext& file_context) const override;

  // Raw bytes, and PEM blocks that are not one DER object; other items give
  // nothing.
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);

  // A key, else a token header, else nothing. Never an error.
  static engine::ExtractResult extract_from_bytes(ByteView bytes);

  // Always the SymmetricKey variant: "HS256" is HMAC-SHA-256, any other
  // "alg" is Other with its text, none is Unknown.
  static model::CryptographicMetadata jwk_to_crypto_metadata(jose::JsonWebKey key);
};

}  // namespace quendrel::engine::extractors
