/*
 * Turns a TLS cipher-suite name into its key exchange, authentication, bulk cipher and hash.
 * parse_tls_cipher_suite upper-cases the name and looks it up in a fixed table built once on first
 * use. A name not in the table goes to fallback_parse_tls_cipher_suite, which reads the exchange
 * tokens before "_WITH_" and hands the rest to parse_crypto_part. parse_crypto_part walks the
 * underscore-separated tokens, taking the bulk cipher from cipher tokens and the hash size from
 * SHA tokens, then chooses HMAC or plain SHA from the cipher it found. Tokens are compared
 * exactly, so every caller in this file passes upper-case text.
 */
#include "network/cipher_suites.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quendrel::network {

namespace {

using Alg = model::CryptographicAlgorithm;

// Only ASCII a-z change; every other byte, UTF-8 sequences included, passes through, so table keys
// and tokens compare byte for byte.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Splits at every underscore and keeps empty tokens: "A__B" gives "A", "" and "B", and an empty
// input gives one empty token, so the result is never empty.
std::vector<std::string_view> split_underscores(std::string_view s) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find('_', start);
    if (at == std::string_view::npos) {
      tokens.push_back(s.substr(start));
      return tokens;
    }
    tokens.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// A decimal u32 with an optional leading '+'; 0 for anything else.
std::uint32_t token_size(std::string_view token) {
  std::size_t i = 0;
  if (!token.empty() && token[0] == '+') i = 1;
  // An empty token or a lone "+" has no digits and yields 0.
  if (i == token.size()) return 0;
  std::uint64_t v = 0;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit accumulator never overflows: "4294967296" passes the
    // limit only at its last digit and yields 0.
    if (v > UINT32_MAX) return 0;
  }
  return static_cast<std::uint32_t>(v);
}

using Table = std::unordered_map<std::string, CipherSuiteAlgorithms>;

// Keys are upper-case names, matching the upper-cased text that parse_tls_cipher_suite looks up.
const Table& tls_cipher_map() {
  // Built once, on first use; a function-local static is safe to race for.
  static const Table table = [] {
    const Alg ecdh = Alg::Ecdh{};
    const Alg ecdsa = Alg::Ecdsa{};
    const Alg rsa = Alg::Rsa{};
    auto aes = [](std::uint32_t size, model::AesMode mode) { return Alg(Alg::Aes{size, mode}); };
    auto sha = [](std::uint32_t size) { return Alg(Alg::Sha{size}); };
    auto hmac = [](std::uint32_t size) { return Alg(Alg::HmacSha{size}); };
    const Alg chacha = Alg::ChaCha20Poly1305{};
    const std::nullopt_t none = std::nullopt;
    Table t;
    // emplace keeps the first row for a name, so a repeated name would not replace an earlier
    // entry.
    auto row = [&t](const char* name, std::optional<Alg> kx, std::optional<Alg> auth, Alg bulk, Alg hash) {
      t.emplace(name, CipherSuiteAlgorithms{std::move(kx), std::move(auth), std::move(bulk), std::move(hash)});
    };
    // TLS 1.3 names carry no key exchange or authentication, so both stay empty; GCM and ChaCha
    // rows get a plain SHA, the CBC rows below an HMAC.
    row("TLS_AES_128_GCM_SHA256", none, none, aes(128, model::AesMode::Gcm), sha(256));
    row("TLS_AES_256_GCM_SHA384", none, none, aes(256, model::AesMode::Gcm), sha(384));
    row("TLS_CHACHA20_POLY1305_SHA256", none, none, chacha, sha(256));
    row("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", ecdh, rsa, aes(128, model::AesMode::Gcm), sha(256));
    row("TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", ecdh, rsa, aes(256, model::AesMode::Gcm), sha(384));
    row("TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", ecdh, ecdsa, aes(128, model::AesMode::Gcm), sha(256));
    row("TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", ecdh, ecdsa, aes(256, model::AesMode::Gcm), sha(384));
    row("TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", ecdh, rsa, chacha, sha(256));
    row("TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", ecdh, ecdsa, chacha, sha(256));
    row("TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", ecdh, rsa, aes(128, model::AesMode::Cbc), hmac(256));
    row("TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", ecdh, rsa, aes(256, model::AesMode::Cbc), hmac(384));
    row("TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", ecdh, ecdsa, aes(128, model::AesMode::Cbc), hmac(256));
    row("TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384", ecdh, ecdsa, aes(256, model::AesMode::Cbc), hmac(384));
    // Static RSA: the table names RSA as the authentication too.
    row("TLS_RSA_WITH_AES_128_CBC_SHA", rsa, rsa, aes(128, model::AesMode::Cbc), hmac(160));
    row("TLS_RSA_WITH_AES_256_CBC_SHA", rsa, rsa, aes(256, model::AesMode::Cbc), hmac(160));
    row("TLS_RSA_WITH_AES_128_CBC_SHA256", rsa, rsa, aes(128, model::AesMode::Cbc), hmac(256));
    row("TLS_RSA_WITH_AES_256_CBC_SHA256", rsa, rsa, aes(256, model::AesMode::Cbc), hmac(256));
    row("TLS_RSA_WITH_3DES_EDE_CBC_SHA", rsa, rsa, Alg::TripleDes{168}, hmac(160));
    return t;
  }();
  return table;
}

// An unknown or empty mode token gives none, and parse_crypto_part then keeps the AES cipher with
// no mode.
std::optional<model::AesMode> aes_mode(std::string_view token) {
  if (token == "GCM") return model::AesMode::Gcm;
  if (token == "CBC") return model::AesMode::Cbc;
  if (token == "CTR") return model::AesMode::Ctr;
  if (token == "CCM") return model::AesMode::Ccm;
  return std::nullopt;
}

}  // namespace

CryptoPart parse_crypto_part(std::string_view part) {
  const auto tokens = split_underscores(part);
  CryptoPart out;
  std::optional<std::uint32_t> hash_size;
  std::size_t i = 0;
  while (i < tokens.size()) {
    const std::string_view t = tokens[i];
    // next(k) gives an empty view past the end, which token_size reads as 0.
    auto next = [&](std::size_t k) -> std::string_view {
      return i + k < tokens.size() ? tokens[i + k] : std::string_view{};
    };
    if (t == "AES") {
      // AES takes the size and mode tokens that follow it: in "AES_128_GCM_SHA256" the tokens AES,
      // 128 and GCM give Aes{128, Gcm}, and the index jumps 3 to SHA256.
      const std::uint32_t size = i + 1 < tokens.size() ? token_size(next(1)) : 0;
      const auto mode = i + 2 < tokens.size() ? aes_mode(next(2)) : std::nullopt;
      out.bulk_cipher = Alg::Aes{size, mode};
      i += 3;
    } else if (t == "DES") {
      out.bulk_cipher = Alg::Des{56};
      i += 1;
    } else if (t == "3DES") {
      out.bulk_cipher = Alg::TripleDes{168};
      i += 1;
    } else if (t == "CHACHA20") {
      out.bulk_cipher = Alg::ChaCha20Poly1305{};
      // CHACHA20 also consumes the token after it, normally POLY1305.
      i += 2;
    } else if (t == "ARIA" || t == "SEED" || t == "CAMELLIA") {
      const std::uint32_t size = i + 1 < tokens.size() ? token_size(next(1)) : 0;
      out.bulk_cipher = Alg::Other{size, std::string(t), std::nullopt};
      // The token after ARIA, SEED or CAMELLIA is read as the key size, 0 if it is not a number.
      i += 2;
    } else if (t == "SHA" || t == "SHA1") {
      // A later hash token overwrites an earlier one, so the last one wins.
      hash_size = 160;
      i += 1;
    } else if (t == "SHA224") {
      hash_size = 224;
      i += 1;
    } else if (t == "SHA256") {
      hash_size = 256;
      i += 1;
    } else if (t == "SHA384") {
      hash_size = 384;
      i += 1;
    } else {
      // Unknown tokens are skipped one at a time.
      i += 1;
    }
  }
  // The hash is built only after the walk because its kind depends on the bulk cipher found.
  if (hash_size) {
    bool mac = false;
    if (out.bulk_cipher) {
      // AES gets an HMAC only in CBC mode, so AES with GCM or no mode gets a plain SHA; among the
      // other ciphers only 3DES gets an HMAC, so DES and ChaCha get a plain SHA.
      if (const auto* aes = std::get_if<Alg::Aes>(&*out.bulk_cipher)) mac = aes->mode == model::AesMode::Cbc;
      else mac = std::holds_alternative<Alg::TripleDes>(*out.bulk_cipher);
    }
    // Block ciphers in CBC mode authenticate with an HMAC of that hash.
    if (mac) out.hash = Alg::HmacSha{*hash_size};
    else out.hash = Alg::Sha{*hash_size};
  }
  return out;
}

// Upper-cases on its own, so it can be called directly with text in any case.
CipherSuiteAlgorithms fallback_parse_tls_cipher_suite(std::string_view suite) {
  const std::string upper = ascii_upper(suite);
  const std::string_view text(upper);
  CipherSuiteAlgorithms out;
  const std::size_t with = text.find("_WITH_");
  // Without "_WITH_", as in a TLS 1.3 name, the whole text is the cipher part, and key exchange
  // and authentication stay empty.
  if (with == std::string_view::npos) {
    auto crypto = parse_crypto_part(text);
    out.bulk_cipher = std::move(crypto.bulk_cipher);
    out.hash = std::move(crypto.hash);
    return out;
  }
  const auto exchange = split_underscores(text.substr(0, with));
  // The first token is the protocol name, whatever it says.
  for (std::size_t i = 1; i < exchange.size(); ++i) {
    const std::string_view t = exchange[i];
    if (t == "ECDH" || t == "ECDHE") {
      out.key_exchange = Alg::Ecdh{};
    } else if (t == "ECDSA") {
      out.certificate_auth = Alg::Ecdsa{};
    } else if (t == "RSA") {
      // The first RSA is taken as the key exchange and any RSA after a key exchange as the
      // authentication: "TLS_ECDHE_RSA" gives Ecdh with Rsa authentication, while "TLS_RSA" gives
      // only an Rsa key exchange.
      if (!out.key_exchange) out.key_exchange = Alg::Rsa{};
      else out.certificate_auth = Alg::Rsa{};
    } else if (t == "DSA" || t == "DSS") {
      out.certificate_auth = Alg::Dsa{};
    }
  }
  // 6 is the length of "_WITH_", so the cipher part starts right after it.
  auto crypto = parse_crypto_part(text.substr(with + 6));
  out.bulk_cipher = std::move(crypto.bulk_cipher);
  out.hash = std::move(crypto.hash);
  return out;
}

CipherSuiteAlgorithms parse_tls_cipher_suite(std::string_view suite) {
  const std::string upper = ascii_upper(suite);
  const Table& table = tls_cipher_map();
  // A hit returns a copy of the table row; a miss passes the already upper-cased text to the token
  // reading.
  if (auto it = table.find(upper); it != table.end()) return it->second;
  return fallback_parse_tls_cipher_suite(upper);
}

}  // namespace quendrel::network
