// TLS cipher-suite names broken down into their four algorithms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/render.hpp"
#include "network/cipher_suites.hpp"

namespace {

using namespace quendrel::model;
using namespace quendrel::network;

// Renders an absent algorithm as "-", so a missing part still keeps its column in the joined text;
// a present one goes through the common text renderer.
std::string show(const std::optional<CryptographicAlgorithm>& a) { return a ? quendrel::common::to_text(*a) : "-"; }

// Joins the four parts in a fixed order (key exchange, certificate authentication, bulk cipher,
// hash) with " | " between them. One string comparison then checks all four parts, and a failure
// shows which column differs.
std::string show(const CipherSuiteAlgorithms& s) {
  return show(s.key_exchange) + " | " + show(s.certificate_auth) + " | " + show(s.bulk_cipher) + " | " + show(s.hash);
}

// One case: the suite name given to the parser and the joined text it must produce.
struct Row {
  std::string suite;
  std::string want;
};

// Expected renderings of the algorithms a suite name names without any size or curve. The parser
// fills in neither, so size stays 0 and curve stays None.
const std::string kEcdh = "Ecdh { size: 0, curve: None }";
const std::string kEcdsa = "Ecdsa { size: 0, curve: None }";
const std::string kRsa = "Rsa { size: 0 }";

// Builds the expected AES text. A null mode renders as "None" and any other mode is wrapped in
// Some(...), e.g. aes(128, "Gcm") gives "Aes { size: 128, mode: Some(Gcm) }".
std::string aes(int size, const char* mode) {
  return "Aes { size: " + std::to_string(size) + ", mode: " + (mode ? std::string("Some(") + mode + ")" : "None") +
         " }";
}
std::string sha(int size) { return "Sha { size: " + std::to_string(size) + " }"; }
// This is the HMAC form of the hash. The rows expect it only after AES in CBC mode and after 3DES;
// DES CBC and SEED CBC keep the plain Sha form.
std::string hmac(int size) { return "HmacSha { size: " + std::to_string(size) + " }"; }

// Mixes names found in the table, in either letter case, with names that only the token-based
// fallback reads. The rows pin the fallback's choices: RC4 yields no bulk cipher, SHA512 yields no
// hash, and an empty or unknown name yields four dashes.
TEST(CipherSuites, EdgeCases) {
  const std::vector<Row> rows = {
      // Lower case, as the extractor delivers it, still hits the table.
      {"tls_ecdhe_rsa_with_aes_128_gcm_sha256", kEcdh + " | " + kRsa + " | " + aes(128, "Gcm") + " | " + sha(256)},
      {"TLS_RSA_WITH_AES_128_CBC_SHA", kRsa + " | " + kRsa + " | " + aes(128, "Cbc") + " | " + hmac(160)},
      // Not in the table: the fallback names no authentication for static RSA.
      {"SSL_RSA_WITH_AES_128_CBC_SHA", kRsa + " | - | " + aes(128, "Cbc") + " | " + hmac(160)},
      {"TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", kRsa + " | - | " + aes(128, "Gcm") + " | " + sha(256)},
      {"TLS_ECDH_ECDSA_WITH_AES_256_CBC_SHA", kEcdh + " | " + kEcdsa + " | " + aes(256, "Cbc") + " | " + hmac(160)},
      {"TLS_DHE_DSS_WITH_CAMELLIA_256_CBC_SHA",
       "- | Dsa { size: 0 } | Other { size: 256, name: \"CAMELLIA\", curve: None } | " + sha(160)},
      {"TLS_RSA_WITH_DES_CBC_SHA", kRsa + " | - | Des { size: 56 } | " + sha(160)},
      {"TLS_RSA_WITH_RC4_128_SHA", kRsa + " | - | - | " + sha(160)},
      {"TLS_AES_128_CCM_8_SHA256", "- | - | " + aes(128, "Ccm") + " | " + sha(256)},
      // AES always takes the two tokens after it.
      {"TLS_AES_GCM_SHA256", "- | - | " + aes(0, nullptr) + " | -"},
      {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA512", kEcdh + " | " + kRsa + " | " + aes(256, "Gcm") + " | -"},
      {"", "- | - | - | -"},
      {"NOTHING_KNOWN_HERE", "- | - | - | -"},
      // Further fallback paths: a later token replaces an earlier one, 3DES
      // and CBC take an HMAC, a size with a plus sign, ARIA without a size.
      {"TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", kEcdh + " | " + kRsa + " | TripleDes { size: 168 } | " + hmac(160)},
      {"TLS_ECDH_anon_WITH_AES_+128_CTR_SHA384", kEcdh + " | - | " + aes(128, "Ctr") + " | " + sha(384)},
      {"TLS_RSA_PSK_WITH_ARIA", kRsa + " | - | Other { size: 0, name: \"ARIA\", curve: None } | -"},
      {"TLS_ECDHE_ECDSA_RSA_WITH_SEED_CBC_SHA224_SHA1",
       kEcdh + " | " + kRsa + " | Other { size: 0, name: \"SEED\", curve: None } | " + sha(160)},
      {"TLS_RSA_WITH_AES_128_CBC_SHA_AES_256_GCM", kRsa + " | - | " + aes(256, "Gcm") + " | " + sha(160)},
      {"TLS_CHACHA20_SHA256", "- | - | ChaCha20Poly1305 | -"},
  };
  for (const auto& row : rows) {
    // All rows share one EXPECT line, so the trace tags each failure with its suite name.
    SCOPED_TRACE(row.suite);
    EXPECT_EQ(show(parse_tls_cipher_suite(row.suite)), row.want);
  }
}

// Each table row is checked twice, once through the full parser and once through the fallback
// alone. This keeps both readings of every table entry fixed.
TEST(CipherSuites, TableRowsAndTheirFallbackReadings) {
  const std::vector<Row> table = {
      {"TLS_AES_128_GCM_SHA256", "- | - | " + aes(128, "Gcm") + " | " + sha(256)},
      {"TLS_AES_256_GCM_SHA384", "- | - | " + aes(256, "Gcm") + " | " + sha(384)},
      {"TLS_CHACHA20_POLY1305_SHA256", "- | - | ChaCha20Poly1305 | " + sha(256)},
      {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", kEcdh + " | " + kRsa + " | " + aes(128, "Gcm") + " | " + sha(256)},
      {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", kEcdh + " | " + kRsa + " | " + aes(256, "Gcm") + " | " + sha(384)},
      {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", kEcdh + " | " + kEcdsa + " | " + aes(128, "Gcm") + " | " + sha(256)},
      {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", kEcdh + " | " + kEcdsa + " | " + aes(256, "Gcm") + " | " + sha(384)},
      {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", kEcdh + " | " + kRsa + " | ChaCha20Poly1305 | " + sha(256)},
      {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", kEcdh + " | " + kEcdsa + " | ChaCha20Poly1305 | " + sha(256)},
      {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", kEcdh + " | " + kRsa + " | " + aes(128, "Cbc") + " | " + hmac(256)},
      {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", kEcdh + " | " + kRsa + " | " + aes(256, "Cbc") + " | " + hmac(384)},
      {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", kEcdh + " | " + kEcdsa + " | " + aes(128, "Cbc") + " | " + hmac(256)},
      {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384", kEcdh + " | " + kEcdsa + " | " + aes(256, "Cbc") + " | " + hmac(384)},
      {"TLS_RSA_WITH_AES_128_CBC_SHA", kRsa + " | " + kRsa + " | " + aes(128, "Cbc") + " | " + hmac(160)},
      {"TLS_RSA_WITH_AES_256_CBC_SHA", kRsa + " | " + kRsa + " | " + aes(256, "Cbc") + " | " + hmac(160)},
      {"TLS_RSA_WITH_AES_128_CBC_SHA256", kRsa + " | " + kRsa + " | " + aes(128, "Cbc") + " | " + hmac(256)},
      {"TLS_RSA_WITH_AES_256_CBC_SHA256", kRsa + " | " + kRsa + " | " + aes(256, "Cbc") + " | " + hmac(256)},
      {"TLS_RSA_WITH_3DES_EDE_CBC_SHA", kRsa + " | " + kRsa + " | TripleDes { size: 168 } | " + hmac(160)},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.suite);
    EXPECT_EQ(show(parse_tls_cipher_suite(row.suite)), row.want);
    // The fallback agrees except for the authentication of static RSA.
    std::string fallback = row.want;
    if (row.suite.starts_with("TLS_RSA_WITH_"))
      fallback.replace(fallback.find(" | " + kRsa + " |"), kRsa.size() + 3, " | -");
    EXPECT_EQ(show(fallback_parse_tls_cipher_suite(row.suite)), fallback);
  }
}

// Lower-case tokens give neither a bulk cipher nor a hash, while the same text in upper case gives
// both.
TEST(CipherSuites, CryptoPartComparesTokensExactly) {
  // Upper-casing is the callers' job.
  const auto lower = parse_crypto_part("aes_128_gcm_sha256");
  EXPECT_FALSE(lower.bulk_cipher);
  EXPECT_FALSE(lower.hash);
  const auto upper = parse_crypto_part("AES_128_GCM_SHA256");
  EXPECT_EQ(show(upper.bulk_cipher), aes(128, "Gcm"));
  EXPECT_EQ(show(upper.hash), sha(256));
  // An empty token counts as a token, so it takes a place after AES.
  EXPECT_EQ(show(parse_crypto_part("AES__128_SHA").bulk_cipher), aes(0, nullptr));
  // A size too large to read leaves the size at 0, but the CBC token after it still sets the mode.
  EXPECT_EQ(show(parse_crypto_part("AES_99999999999_CBC").bulk_cipher), aes(0, "Cbc"));
}

}  // namespace
