/*
 * Converts raw Zeek http, dns, ssl and x509 records into the model's metadata types. Each try_from
 * wraps the log time as a millisecond count and copies the connection fields. The TLS conversion
 * breaks the cipher name into algorithms through parse_tls_cipher_suite and maps the curve. The
 * X.509 conversion decodes the hex fingerprint, the only step that returns an error, then maps the
 * subject and issuer names and the signature and public-key algorithms. The const-reference
 * overloads copy the record and forward to the rvalue overloads, which move strings out of it.
 */
#include "network/network_metadata.hpp"

#include <utility>

#include "common/hex.hpp"
#include "common/utf8.hpp"
#include "network/cipher_suites.hpp"

namespace quendrel::network {

using Alg = model::CryptographicAlgorithm;

namespace {

// ASCII only; the algorithm and curve names compared below are plain ASCII, and other bytes are
// kept as they are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Colons and spaces are dropped first, so "AB:CD 01" decodes to the bytes 0xAB, 0xCD and 0x01.
common::Result<common::Bytes, FingerprintHexError> decode_fingerprint(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != ':' && c != ' ') digits += c;
  }
  // An odd digit count fails before any decoding, with zero for both the character and the index.
  if (digits.size() % 2 != 0) return std::unexpected(FingerprintHexError{FingerprintHexError::Kind::OddLength, 0, 0});
  common::Bytes out;
  out.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = common::hex_digit_value(digits[i]);
    const int lo = common::hex_digit_value(digits[i + 1]);
    if (hi < 0 || lo < 0) {
      // The index counts within the digits left after separators are removed, not within the
      // original text, and names the first bad digit of the pair.
      const std::size_t at = hi < 0 ? i : i + 1;
      return std::unexpected(FingerprintHexError{FingerprintHexError::Kind::InvalidHexCharacter,
                                                 static_cast<unsigned char>(digits[at]), at});
    }
    out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  // An empty or separator-only text gives no bytes and no error.
  return out;
}

}  // namespace

void FingerprintHexError::write_text(common::TextWriter& w) const {
  if (kind == Kind::OddLength) {
    w.raw("OddLength");
    return;
  }
  w.raw("InvalidHexCharacter { c: '");
  if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') {
    w.raw(std::string(1, static_cast<char>(c)));
  } else {
    std::string esc = "\\u{";
    static constexpr char kHex[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
      const unsigned nib = (static_cast<unsigned>(c) >> shift) & 0xF;
      if (nib != 0 || started || shift == 0) {
        esc += kHex[nib];
        started = true;
      }
    }
    esc += '}';
    w.raw(esc);
  }
  w.raw("', index: ");
  w.u64(index);
  w.raw(" }");
}

// Copies the record so the moving overload below does the work, leaving the caller's record
// untouched.
common::Result<model::HttpMetadata, FingerprintHexError> try_from(const zeek::RawHttpMetadata& raw) {
  return try_from(zeek::RawHttpMetadata(raw));
}
common::Result<model::DnsMetadata, FingerprintHexError> try_from(const zeek::RawDnsMetadata& raw) {
  return try_from(zeek::RawDnsMetadata(raw));
}
common::Result<model::TlsMetadata, FingerprintHexError> try_from(const zeek::RawTlsMetadata& raw) {
  return try_from(zeek::RawTlsMetadata(raw));
}
common::Result<model::X509CryptoMetadata, FingerprintHexError> try_from(const zeek::RawX509Metadata& raw) {
  return try_from(zeek::RawX509Metadata(raw));
}

common::Result<model::HttpMetadata, FingerprintHexError> try_from(zeek::RawHttpMetadata&& raw) {
  model::HttpMetadata m;
  // raw.ts becomes the MilliTime count unchanged, paired with the connection uid.
  m.log_metadata = model::LogMetadata{model::MilliTime{raw.ts}, std::move(raw.uid)};
  m.source_ip = raw.id_orig_h;
  m.destination_ip = raw.id_resp_h;
  m.source_port = raw.id_orig_p;
  m.destination_port = raw.id_resp_p;
  m.method = std::move(raw.method);
  m.host = std::move(raw.host);
  return m;
}

common::Result<model::DnsMetadata, FingerprintHexError> try_from(zeek::RawDnsMetadata&& raw) {
  model::DnsMetadata m;
  m.log_metadata = model::LogMetadata{model::MilliTime{raw.ts}, std::move(raw.uid)};
  m.source_ip = raw.id_orig_h;
  m.destination_ip = raw.id_resp_h;
  m.source_port = raw.id_orig_p;
  m.destination_port = raw.id_resp_p;
  m.proto = std::move(raw.proto);
  m.query = std::move(raw.query);
  return m;
}

common::Result<model::TlsMetadata, FingerprintHexError> try_from(zeek::RawTlsMetadata&& raw) {
  model::TlsMetadata m;
  m.log_metadata = model::LogMetadata{model::MilliTime{raw.ts}, std::move(raw.uid)};
  m.crypto.version = std::move(raw.version);
  // Curve and cipher algorithms are set only when Zeek logged them; otherwise they stay empty.
  if (raw.curve) m.crypto.curve = map_tls_curve(*raw.curve);
  if (raw.cipher) {
    auto parts = parse_tls_cipher_suite(*raw.cipher);
    m.crypto.key_exchange = std::move(parts.key_exchange);
    m.crypto.certificate_auth = std::move(parts.certificate_auth);
    m.crypto.bulk_cipher = std::move(parts.bulk_cipher);
    m.crypto.hash = std::move(parts.hash);
  }
  // The cipher name is moved only after parsing, which reads it through a view of the same string.
  m.crypto.cipher = std::move(raw.cipher);
  m.source_ip = raw.id_orig_h;
  m.destination_ip = raw.id_resp_h;
  m.source_port = raw.id_orig_p;
  m.destination_port = raw.id_resp_p;
  return m;
}

common::Result<model::X509CryptoMetadata, FingerprintHexError> try_from(zeek::RawX509Metadata&& raw) {
  auto fingerprint = decode_fingerprint(raw.fingerprint);
  // A bad fingerprint fails the whole record, so none of the other fields are converted.
  if (!fingerprint) return std::unexpected(fingerprint.error());
  model::X509CryptoMetadata m;
  // X.509 records are given no connection uid.
  m.log_metadata = model::LogMetadata{model::MilliTime{raw.ts}, std::nullopt};
  m.fingerprint = std::move(*fingerprint);
  if (raw.certificate_subject) m.subject_cn = zeek_dn_to_map(*raw.certificate_subject);
  if (raw.certificate_issuer) m.issuer_cn = zeek_dn_to_map(*raw.certificate_issuer);
  // A missing serial becomes the text UNKNOWN.
  m.serial = std::move(raw.certificate_serial).value_or("UNKNOWN");
  m.valid_from = model::MilliTime{raw.certificate_not_valid_before};
  m.valid_to = model::MilliTime{raw.certificate_not_valid_after};
  // An absent signature algorithm is Unknown, while a present but unrecognised one becomes Other
  // with its name.
  m.signature_algorithm = raw.certificate_sig_alg ? map_signature_alg(*raw.certificate_sig_alg) : Alg(Alg::Unknown{});
  m.pubkey_algorithm = map_pubkey_from_zeek(raw);
  m.exponent = raw.certificate_exponent;
  if (raw.san_dns) m.san_dns = std::move(*raw.san_dns);
  m.is_ca = raw.basic_constraints_ca;
  return m;
}

// Splits at every comma; parts without '=' are skipped, and a repeated key keeps its last value,
// so "CN=a, O=b, CN=c" gives CommonName c and OrganizationName b.
common::TextMap zeek_dn_to_map(std::string_view dn) {
  common::TextMap map;
  const std::string_view text = common::trim_white_space(dn);
  if (text.empty()) return map;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (const std::size_t eq = part.find('='); eq != std::string_view::npos) {
      const std::string_view key = common::trim_white_space(part.substr(0, eq));
      const std::string_view value = common::trim_white_space(part.substr(eq + 1));
      map.insert_or_assign(normalize_dn_key(key), std::string(value));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return map;
}

// Only the all-lower and all-upper spellings of the six short names are mapped; "Cn" or any longer
// name is kept as given.
std::string normalize_dn_key(std::string_view key) {
  if (key == "o" || key == "O") return "OrganizationName";
  if (key == "c" || key == "C") return "CountryName";
  if (key == "l" || key == "L") return "LocalityName";
  if (key == "cn" || key == "CN") return "CommonName";
  if (key == "ou" || key == "OU") return "OrganizationalUnitName";
  if (key == "st" || key == "ST") return "StateOrProvinceName";
  return std::string(key);
}

model::CryptographicAlgorithm map_pubkey_from_zeek(const zeek::RawX509Metadata& raw) {
  // Only the low 32 bits of a logged length are kept.
  const auto size = static_cast<std::uint32_t>(raw.certificate_key_length.value_or(0) & 0xFFFFFFFFu);
  // An absent or empty algorithm name gives Unknown, with no size.
  if (!raw.certificate_key_alg || raw.certificate_key_alg->empty()) return Alg::Unknown{};
  const std::string alg = ascii_lower(*raw.certificate_key_alg);
  // Names compare in lower case, so "RSA" and "rsaEncryption" both give Rsa with the logged key
  // length.
  if (alg == "rsa" || alg == "rsaencryption") return Alg::Rsa{size};
  if (alg == "dsa") return Alg::Dsa{size};
  if (alg == "ec" || alg == "id-ecpublickey") return Alg::Ec{size, std::nullopt};
  if (alg == "ecdsa") return Alg::Ecdsa{size, std::nullopt};
  if (alg == "ecdh") return Alg::Ecdh{size, std::nullopt};
  if (alg == "ecmqv") return Alg::Ecmqv{size, std::nullopt};
  // Ed25519 and Ed448 get the fixed sizes 256 and 448, whatever length was logged.
  if (alg == "ed25519") return Alg::Ed25519{256};
  if (alg == "ed448") return Alg::EdDsa{448, std::nullopt};
  // Other keeps the lower-cased name, while map_signature_alg keeps the original spelling.
  return Alg::Other{size, alg, std::nullopt};
}

// Substring checks run in order: "ecdsa-with-SHA256" gives Ecdsa, and "rsassa-pss" is tested
// before plain "rsa", which it also contains, so a PSS name never becomes Rsa;
// "sha256WithRSAEncryption" gives Rsa, with every size 0.
model::CryptographicAlgorithm map_signature_alg(std::string_view sig_alg) {
  const std::string lower = ascii_lower(sig_alg);
  auto has = [&lower](std::string_view s) { return lower.find(s) != std::string::npos; };
  if (has("ed25519")) return Alg::Ed25519{256};
  if (has("ed448")) return Alg::EdDsa{448, std::nullopt};
  if (has("ecdsa")) return Alg::Ecdsa{0, std::nullopt};
  if (has("rsassa-pss") || has("rsa-pss")) return Alg::Other{0, "RSA-PSS", std::nullopt};
  if (has("rsa")) return Alg::Rsa{0};
  return Alg::Other{0, std::string(sig_alg), std::nullopt};
}

// Compared in lower case, so "SECP256R1" gives P256; an unrecognised name is kept with its
// original spelling.
model::Curve map_tls_curve(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "secp256r1" || lower == "prime256v1") return model::Curve::P256;
  if (lower == "secp384r1") return model::Curve::P384;
  if (lower == "secp521r1") return model::Curve::P521;
  if (lower == "secp256k1") return model::Curve::K256;
  if (lower == "x25519") return model::Curve::X25519;
  if (lower == "x448") return model::Curve::X448;
  return model::Curve::other(std::string(name));
}

}  // namespace quendrel::network
