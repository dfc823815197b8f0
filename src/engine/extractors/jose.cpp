/*
 * Turns a JSON web key or a compact JOSE token into a finding. matches requires the first 1024
 * bytes to be valid UTF-8 and to match the JSON-object or token pattern. operation passes raw
 * bytes, or the contents of a PEM block that is not one complete DER object, to
 * extract_from_bytes. That method tries a key first, then a token header. A header becomes a JWS
 * or JWE record, and its raw last segment is kept as text. jwk_to_crypto_metadata also converts a
 * key that is embedded in a header.
 */
#include "engine/extractors/jose.hpp"

#include <cctype>

#include <memory>
#include <string>
#include <utility>

#include "engine/extractors/jose_patterns.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors {

using Alg = model::CryptographicAlgorithm;

namespace {

engine::ExtractResult owned(model::CryptographicMetadata finding) {
  return std::make_unique<model::OnPremCryptographicMetadata>(std::move(finding));
}

// The fields a JWS and a JWE header record share.
template <class Record> void fill_common(Record& rec, jose::Header& h) {
  rec.algorithm = std::move(h.alg);
  // An embedded key goes through the same conversion as a standalone key, so it is always reported
  // as a symmetric key.
  if (h.jwk)
    rec.jwk = model::Box<model::CryptographicMetadata>(JoseMatchAndExtract::jwk_to_crypto_metadata(std::move(*h.jwk)));
  rec.content_type = std::move(h.cty);
  rec.token_type = std::move(h.typ);
  rec.url = std::move(h.url);
  rec.jwk_set_url = std::move(h.jku);
  rec.key_id = std::move(h.kid);
  rec.critical = std::move(h.crit);
  rec.x509_url = std::move(h.x5u);
  rec.nonce = std::move(h.nonce);
  rec.x509_certificate_chain = std::move(h.x5c);
  rec.x509_certificate_sha1_thumbprint = std::move(h.x5t);
  rec.x509_certificate_sha256_thumbprint = std::move(h.x5t_s256);
}

model::JwtHeader header_record(jose::Header h) {
  // Any header kind other than Jws is recorded as JWE.
  if (h.kind == jose::TokenKind::Jws) {
    model::JwsHeaderMetadata rec;
    fill_common(rec, h);
    return model::JwtHeader{model::JwtHeader::JwsHeader{std::move(rec)}};
  }
  model::JweHeaderMetadata rec;
  fill_common(rec, h);
  rec.subject = std::move(h.sub);
  rec.agreement_partyuinfo = std::move(h.apu);
  rec.agreement_partyvinfo = std::move(h.apv);
  if (h.aud) {
    std::string audience;
    // Audience values are joined with no separator: ["a","b"] becomes "ab".
    for (const auto& a : *h.aud) audience += a;
    rec.audience = std::move(audience);
  }
  rec.compression = std::move(h.zip);
  rec.issuer = std::move(h.iss);
  rec.content_encryption = std::move(h.enc);
  return model::JwtHeader{model::JwtHeader::JweHeader{std::move(rec)}};
}

// The last segment as it stands: its base64url run and the one line break
// that ends it. Whatever follows in the file (a .env line, a private key
// after the token) is not part of the token and must never be reported.
std::string_view signature_segment(std::string_view rest) {
  std::size_t n = 0;
  while (n < rest.size()) {
    const unsigned char c = static_cast<unsigned char>(rest[n]);
    const bool b64url =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!b64url) break;
    ++n;
  }
  // A CRLF pair counts as one line break and a lone CR or LF as another. For example, "abc\r\nX=1"
  // gives "abc\r\n".
  if (rest.substr(n).starts_with("\r\n")) {
    n += 2;
  } else if (n < rest.size() && (rest[n] == '\n' || rest[n] == '\r')) {
    ++n;
  }
  return rest.substr(0, n);
}

}  // namespace

bool JoseMatchAndExtract::matches(std::string_view path, engine::ContentReader& content_reader,
                                  engine::FileContext& file_context) const {
  const MatchData& data = populate_match_data(path, content_reader, file_context);
  // A character cut by the 1024-byte window makes the whole window fail.
  if (!data.first_bytes || data.is_utf8 != TriState::Yes) return false;
  const std::string_view text = as_text(*data.first_bytes);
  return kJsonObjectPattern.is_match(text) || kJwtPattern.is_match(text);
}

engine::ExtractResult JoseMatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (const auto* raw = std::get_if<RawBytes>(&content)) return extract_from_bytes(raw->bytes);
  // PEM blocks that hold one complete DER object give nothing here.
  if (const auto* pem = std::get_if<FileContentsPemBlock>(&content); pem && !pem->complete_der) {
    return extract_from_bytes(pem->pem.contents);
  }
  return engine::Finding{};
}

engine::ExtractResult JoseMatchAndExtract::extract_from_bytes(ByteView bytes) {
  const std::string_view text = as_text(bytes);
  // Text that parses as a key is never also read as a token.
  if (auto key = jose::parse_jwk(text)) return owned(jwk_to_crypto_metadata(std::move(*key)));

  auto header = jose::decode_compact_header(text);
  if (!header) return engine::Finding{};
  // For "h.p.s\n", rfind returns 3 and the segment is "s\n". If there is no dot, npos + 1 wraps to
  // 0 and the whole text is scanned.
  const std::string_view last = signature_segment(text.substr(text.rfind('.') + 1));
  model::JwtMetadata jwt{header_record(std::move(*header)), common::Bytes(last.begin(), last.end())};
  return owned(model::CryptographicMetadata{model::CryptographicMetadata::Jwt{std::move(jwt)}});
}

model::CryptographicMetadata JoseMatchAndExtract::jwk_to_crypto_metadata(jose::JsonWebKey key) {
  Alg algorithm;
  if (!key.alg) {
    algorithm = Alg::Unknown{};
  } else if (*key.alg == "HS256") {
    algorithm = Alg::HmacSha{.size = 256};
  } else {
    algorithm = Alg::Other{.size = 0, .name = std::move(*key.alg), .curve = std::nullopt};
  }
  return model::CryptographicMetadata{model::CryptographicMetadata::SymmetricKey{model::SymmetricKeyMetadata{
      std::move(algorithm), model::EncryptionMetadata{model::EncryptionMetadata::Unencrypted{}}, std::nullopt}}};
}

}  // namespace quendrel::engine::extractors
