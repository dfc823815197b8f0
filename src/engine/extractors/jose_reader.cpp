/*
 * Reads JSON web keys and the header of a compact JOSE token on a pull-style JsonReader. Each
 * helper consumes exactly one value through next, peek or skip_value, and returns nullopt or false
 * when that value lacks its expected form; callers then abandon the whole read. read_key_members
 * serves both parse_jwk and a header's "jwk" member. read_header_member routes header members
 * through two tables of member pointers into Header, and collects "b64" on the side for a final
 * check. decode_compact_header counts dots to choose JWS or JWE, decodes the first segment, reads
 * its members, and then requires that nothing follows the object.
 */
#include "engine/extractors/jose_reader.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>

#include "common/base64.hpp"
#include "common/json_reader.hpp"

namespace quendrel::engine::extractors::jose {

namespace {

using common::Base64Alphabet;
using common::Base64Padding;
using common::JsonEvent;
using common::JsonReader;

// True only when the reader yields an event equal to want. The event is consumed either way, so
// after a false result the reader has already passed the unexpected event, and callers give up.
bool next_is(JsonReader& r, JsonEvent want) {
  const auto ev = r.next();
  return ev && *ev == want;
}

// The text is copied because the reader's view of it does not outlast its next step.
std::optional<std::string> read_text(JsonReader& r) {
  if (!next_is(r, JsonEvent::String)) return std::nullopt;
  return std::string(r.text());
}

// An array of texts, in order.
std::optional<std::vector<std::string>> read_text_list(JsonReader& r) {
  // An empty array gives an empty vector, not nullopt. Any element that is not a string, such as a
  // number or a nested array, fails the whole list.
  if (!next_is(r, JsonEvent::BeginArray)) return std::nullopt;
  std::vector<std::string> out;
  for (;;) {
    const auto ev = r.next();
    if (!ev) return std::nullopt;
    if (*ev == JsonEvent::EndArray) return out;
    if (*ev != JsonEvent::String) return std::nullopt;
    out.emplace_back(r.text());
  }
}

std::optional<common::Bytes> read_base64(JsonReader& r, Base64Alphabet alphabet, Base64Padding padding) {
  if (!next_is(r, JsonEvent::String)) return std::nullopt;
  // A string that base64_decode rejects gives nullopt, just as a non-string value does.
  return common::base64_decode(r.text(), alphabet, padding);
}

std::optional<common::Bytes> read_base64url(JsonReader& r) {
  // With Forbidden padding, a value that ends in "=" fails here even when its bytes would
  // otherwise decode.
  return read_base64(r, Base64Alphabet::UrlSafe, Base64Padding::Forbidden);
}

// Checks the form of key material without keeping it: the decoded bytes are
// wiped before they are freed.
bool check_secret_base64url(JsonReader& r) {
  auto bytes = read_base64url(r);
  if (!bytes) return false;
  // The emptiness test keeps OPENSSL_cleanse away from the data pointer of an empty vector.
  if (!bytes->empty()) OPENSSL_cleanse(bytes->data(), bytes->size());
  return true;
}

// "x5c": standard base64 (with its padding) of DER certificates.
std::optional<std::vector<common::Bytes>> read_certificate_chain(JsonReader& r) {
  if (!next_is(r, JsonEvent::BeginArray)) return std::nullopt;
  std::vector<common::Bytes> out;
  for (;;) {
    const auto ev = r.next();
    if (!ev) return std::nullopt;
    if (*ev == JsonEvent::EndArray) return out;
    if (*ev != JsonEvent::String) return std::nullopt;
    // Each certificate is only base64-decoded, not parsed as DER. One bad string rejects the whole
    // chain, while an empty array passes.
    auto der = common::base64_decode(r.text(), Base64Alphabet::Standard, Base64Padding::Required);
    if (!der) return std::nullopt;
    out.push_back(std::move(*der));
  }
}

// The categories say how a member's value is checked, not what the member means. Other members are
// skipped whatever their form.
enum class KeyMember { Kty, Alg, Text, TextList, CertificateChain, Base64Url, Other };

KeyMember key_member(std::string_view name) {
  if (name == "kty") return KeyMember::Kty;
  if (name == "alg") return KeyMember::Alg;
  if (name == "use" || name == "kid" || name == "x5u" || name == "crv") return KeyMember::Text;
  if (name == "key_ops") return KeyMember::TextList;
  if (name == "x5c") return KeyMember::CertificateChain;
  // Members that carry base64url values, key material and thumbprints alike. Each is checked by
  // check_secret_base64url and then discarded.
  static constexpr std::array<std::string_view, 11> kBase64Url = {"k",  "d",  "p",  "q",   "x",       "y",
                                                                  "dp", "dq", "qi", "x5t", "x5t#S256"};
  if (std::ranges::find(kBase64Url, name) != kBase64Url.end()) return KeyMember::Base64Url;
  return KeyMember::Other;
}

// The members of a key object whose "{" has just been read, up to and
// including its "}".
std::optional<JsonWebKey> read_key_members(JsonReader& r) {
  JsonWebKey key;
  bool has_kty = false;
  for (;;) {
    const auto ev = r.next();
    if (!ev) return std::nullopt;
    if (*ev == JsonEvent::EndObject) break;
    // A repeated member name rejects the key even when both values are well formed. Anything other
    // than a name or the closing brace also fails.
    if (*ev != JsonEvent::Key || r.duplicate_key()) return std::nullopt;
    switch (key_member(r.text())) {
      case KeyMember::Kty:
        // "kty" must be a string, but its value is neither kept nor compared; only its presence
        // counts, and the test for it comes after the loop.
        if (!next_is(r, JsonEvent::String)) return std::nullopt;
        has_kty = true;
        break;
      case KeyMember::Alg:
        // "alg" is the only member the key keeps.
        key.alg = read_text(r);
        if (!key.alg) return std::nullopt;
        break;
      case KeyMember::Text:
        if (!next_is(r, JsonEvent::String)) return std::nullopt;
        break;
      case KeyMember::TextList:
        if (!read_text_list(r)) return std::nullopt;
        break;
      case KeyMember::CertificateChain:
        if (!read_certificate_chain(r)) return std::nullopt;
        break;
      case KeyMember::Base64Url:
        if (!check_secret_base64url(r)) return std::nullopt;
        break;
      case KeyMember::Other:
        if (!r.skip_value()) return std::nullopt;
        break;
    }
  }
  // Example: {"k":"AA"} fails here for lack of "kty", while {"kty":"oct"} passes with alg absent.
  if (!has_kty) return std::nullopt;
  return key;
}

using TextField = std::optional<std::string> Header::*;
using BytesField = std::optional<common::Bytes> Header::*;

// When jwe_only is set, find_parameter ignores this name in a JWS header, so the member falls
// through to skip_value.
struct TextParameter {
  std::string_view name;
  TextField field;
  bool jwe_only;
};
constexpr std::array<TextParameter, 11> kTextParameters = {{
    {"alg", &Header::alg, false},
    {"jku", &Header::jku, false},
    {"x5u", &Header::x5u, false},
    {"kid", &Header::kid, false},
    {"typ", &Header::typ, false},
    {"cty", &Header::cty, false},
    {"url", &Header::url, false},
    {"enc", &Header::enc, true},
    {"zip", &Header::zip, true},
    {"iss", &Header::iss, true},
    {"sub", &Header::sub, true},
}};

struct BytesParameter {
  std::string_view name;
  BytesField field;
  bool jwe_only;
};
// Each of these is decoded as unpadded base64url and kept as bytes.
constexpr std::array<BytesParameter, 5> kBytesParameters = {{
    {"nonce", &Header::nonce, false},
    {"x5t", &Header::x5t, false},
    {"x5t#S256", &Header::x5t_s256, false},
    {"apu", &Header::apu, true},
    {"apv", &Header::apv, true},
}};

template <class Table>
auto find_parameter(const Table& table, std::string_view name, TokenKind kind) -> decltype(&table[0]) {
  for (const auto& p : table) {
    if (p.name == name && (!p.jwe_only || kind == TokenKind::Jwe)) return &p;
  }
  return nullptr;
}

// One header member whose name the reader has just returned; false when its
// value does not have the registered form.
bool read_header_member(JsonReader& r, Header& h, std::optional<bool>& b64) {
  // Valid only until the reader moves on, so every test of it comes first.
  const std::string_view name = r.text();
  if (const auto* p = find_parameter(kTextParameters, name, h.kind)) {
    // A failed read stores nullopt and reports false, which ends the whole header read, so a
    // half-filled Header is never returned.
    h.*(p->field) = read_text(r);
    return (h.*(p->field)).has_value();
  }
  if (const auto* p = find_parameter(kBytesParameters, name, h.kind)) {
    h.*(p->field) = read_base64url(r);
    return (h.*(p->field)).has_value();
  }
  if (name == "crit") {
    h.crit = read_text_list(r);
    return h.crit.has_value();
  }
  // A JWE "aud" may be one string or an array. peek chooses between them without consuming,
  // because the array path must see its own BeginArray. In a JWS, "aud" is skipped like any
  // unknown member.
  if (name == "aud" && h.kind == TokenKind::Jwe) {
    const auto ev = r.peek();
    if (ev && *ev == JsonEvent::String) {
      r.next();
      h.aud = std::vector<std::string>{std::string(r.text())};
    } else {
      h.aud = read_text_list(r);
    }
    return h.aud.has_value();
  }
  if (name == "x5c") {
    h.x5c = read_certificate_chain(r);
    return h.x5c.has_value();
  }
  if (name == "jwk") {
    if (!next_is(r, JsonEvent::BeginObject)) return false;
    h.jwk = read_key_members(r);
    return h.jwk.has_value();
  }
  // "b64" counts only in a JWS and only as a boolean. Any other value, and any "b64" in a JWE,
  // falls through to skip_value and leaves b64 unset.
  if (name == "b64" && h.kind == TokenKind::Jws) {
    const auto ev = r.peek();
    if (ev && (*ev == JsonEvent::True || *ev == JsonEvent::False)) {
      b64 = *ev == JsonEvent::True;
      r.next();
      return true;
    }
  }
  // Unknown members, and known names outside their token kind, are skipped whatever their form.
  return r.skip_value().has_value();
}

}  // namespace

std::optional<JsonWebKey> parse_jwk(std::string_view text) {
  JsonReader r(text);
  if (!next_is(r, JsonEvent::BeginObject)) return std::nullopt;
  auto key = read_key_members(r);
  // Checking for End rejects any content after the closing brace, so the text must be exactly one
  // object.
  if (!key || !next_is(r, JsonEvent::End)) return std::nullopt;
  return key;
}

namespace {
// The number of "." in `bytes`, counted up to the first one past the four a
// token may have: a large file that is no token is not searched to its end.
std::size_t count_dots_up_to_five(std::string_view bytes) {
  std::size_t dots = 0;
  // The loop stops at the fifth dot, so every count above four reads as five. Example: "a.b.c"
  // gives 2, and "a.b.c.d.e.f.g" gives 5.
  for (std::size_t at = bytes.find('.'); at != std::string_view::npos && dots < 5; at = bytes.find('.', at + 1)) ++dots;
  return dots;
}
}  // namespace

std::optional<Header> decode_compact_header(std::string_view bytes) {
  const std::size_t dots = count_dots_up_to_five(bytes);
  // Two dots (three segments) mean JWS and four dots (five segments) mean JWE. Every other count
  // is rejected before any decoding.
  if (dots != 2 && dots != 4) return std::nullopt;
  const auto json =
      common::base64_decode(bytes.substr(0, bytes.find('.')), Base64Alphabet::UrlSafe, Base64Padding::Forbidden);
  if (!json) return std::nullopt;

  // The reader views json's bytes as characters in place, so json must stay alive until the
  // reading below is done.
  JsonReader r(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
  if (!next_is(r, JsonEvent::BeginObject)) return std::nullopt;
  Header h;
  // kind is set before the members are read, because read_header_member consults it for the
  // JWE-only and JWS-only names.
  h.kind = dots == 2 ? TokenKind::Jws : TokenKind::Jwe;
  std::optional<bool> b64;
  for (;;) {
    const auto ev = r.next();
    if (!ev) return std::nullopt;
    if (*ev == JsonEvent::EndObject) break;
    if (*ev != JsonEvent::Key || r.duplicate_key()) return std::nullopt;
    if (!read_header_member(r, h, b64)) return std::nullopt;
  }
  if (!next_is(r, JsonEvent::End)) return std::nullopt;

  // RFC 7797: an unencoded payload must be declared critical.
  if (h.kind == TokenKind::Jws && b64 == false && h.crit && std::ranges::find(*h.crit, "b64") == h.crit->end()) {
    return std::nullopt;
  }
  return h;
}

}  // namespace quendrel::engine::extractors::jose
