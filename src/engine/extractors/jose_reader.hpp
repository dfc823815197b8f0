#pragma once
// A reader of JSON web keys (RFC 7517) and of the header of a compact JWS
// (RFC 7515) or JWE (RFC 7516) token.
//
// Both read strictly: the JSON must be one object and valid as a whole
// (common::JsonReader, with its depth limit), member names within an object
// must be unique, and every registered member that is present must have its
// registered form. Key material is only checked for form, never kept.
// Addresses in a header ("jku", "x5u", "url") are read as text and never
// fetched.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/render.hpp"

namespace quendrel::engine::extractors::jose {

// What the extractor keeps of a JSON web key: its "alg".
struct JsonWebKey {
  std::optional<std::string> alg;
};

// The key, when `text` is one JSON object with a "kty" text member whose
// registered members are well formed; otherwise nullopt.
std::optional<JsonWebKey> parse_jwk(std::string_view text);

enum class TokenKind { Jws, Jwe };

// The registered parameters of a compact token's header; each is absent when
// the header lacks it. JWE-only parameters stay absent in a JWS header.
struct Header {
  TokenKind kind = TokenKind::Jws;
  std::optional<std::string> alg;
  std::optional<std::string> jku;
  std::optional<std::string> x5u;
  std::optional<std::string> kid;
  std::optional<std::string> typ;
  std::optional<std::string> cty;
  std::optional<std::string> url;
  std::optional<std::vector<std::string>> crit;
  std::optional<std::vector<common::Bytes>> x5c;
  std::optional<JsonWebKey> jwk;
  std::optional<common::Bytes> nonce;
  std::optional<common::Bytes> x5t;
  std::optional<common::Bytes> x5t_s256;
  // JWE only.
  std::optional<std::string> enc;
  std::optional<std::string> zip;
  std::optional<std::string> iss;
  std::optional<std::string> sub;
  // A single text is read as a one-element list.
  std::optional<std::vector<std::string>> aud;
  std::optional<common::Bytes> apu;
  std::optional<common::Bytes> apv;
};

// The header of a compact token: `bytes` split at "." into exactly three
// parts (JWS) or five (JWE), the first being unpadded base64url of a JSON
// object. Otherwise nullopt.
std::optional<Header> decode_compact_header(std::string_view bytes);

}  // namespace quendrel::engine::extractors::jose
