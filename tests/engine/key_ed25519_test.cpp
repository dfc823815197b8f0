/*
 * Checks that the Ed25519 extractor reports Ed25519 private and public keys, and gives no finding
 * for other curves, RSA, EC or a certificate. Each case compares the finding's JSON with fixed
 * strings. Fixtures go through run_json, while hand-built DER is wrapped in PEM and goes through
 * run, so every case passes through both matching and extraction. The v2 cases assemble the
 * structure with tlv and cat and change one field at a time, so any rejection points to that one
 * field.
 */
#include "engine/extractors/ed25519.hpp"

#include <gtest/gtest.h>

#include "key_support.hpp"
#include "model/finding.hpp"

namespace {

using quendrel::engine::extractors::Ed25519MatchAndExtract;
using namespace key_test;

// Both findings carry size 256 and no fingerprint member; only the private one states its
// encryption.
const std::string kPrivate = R"({"private_key":{"algorithm":{"ed25519":{"size":256}},"encryption":"unencrypted"}})";
const std::string kPublic = R"({"public_key":{"algorithm":{"ed25519":{"size":256}}}})";

TEST(Ed25519Keys, FindingsOverFixtures) {
  struct Case {
    std::string file;
    std::string expected;
  };
  // run_json expects every fixture to match, so a "none" row means the file matched but extraction
  // returned no finding.
  const Case cases[] = {
      {"ed25519.pem", kPrivate},
      {"ed25519.der", kPrivate},
      // RFC 5958 v2 with the public key, which OpenSSL 3.0 alone refuses.
      {"ed25519_v2.pem", kPrivate},
      {"ed25519_pub.pem", kPublic},
      {"ed448.pem", "none"},
      {"ed448_pub.pem", "none"},
      {"rsa2048_pkcs8.pem", "none"},
      {"rsa2048_pub.pem", "none"},
      {"ec_p256_pkcs8.pem", "none"},
      {"ec_p256_pub.pem", "none"},
      {"cert.der", "none"},
  };
  Ed25519MatchAndExtract ed;
  // The file name is streamed into the failure message so a failing row can be told apart from the
  // others.
  for (const auto& c : cases) EXPECT_EQ(run_json(ed, c.file), c.expected) << c.file;
}

TEST(Ed25519Keys, PrivateAndPublicBlocksGiveMultipleInFileOrder) {
  Ed25519MatchAndExtract ed;
  // Two blocks give one "multiple" finding whose entries follow the order of the blocks in the
  // file, the private key first here.
  EXPECT_EQ(run_json(ed, "ed25519_priv_and_pub.pem"), R"({"multiple":[)" + kPrivate + "," + kPublic + "]}");
}

// The v2 form is read by hand: only a well-formed Ed25519 seed may reach
// OpenSSL.
TEST(Ed25519Keys, V2StructureIsChecked) {
  const quendrel::common::Bytes ed25519_oid = tlv(0x06, {0x2B, 0x65, 0x70});
  const quendrel::common::Bytes ed448_oid = tlv(0x06, {0x2B, 0x65, 0x71});
  // The public key field is appended after the private key field in every variant, so each built
  // value stays in the v2 form.
  const quendrel::common::Bytes public_key = tlv(0x81, cat({{0x00}, quendrel::common::Bytes(32, 0x11)}));
  // Only the algorithm identifier contents and the private key field vary between cases; the
  // version and the public key stay fixed.
  auto v2 = [&](const quendrel::common::Bytes& alg_id, const quendrel::common::Bytes& private_key) {
    return pem("PRIVATE KEY",
               tlv(0x30, cat({tlv(0x02, {0x01}), tlv(0x30, alg_id), tlv(0x04, private_key), public_key})));
  };
  // The seed is 32 bytes wrapped in an OCTET STRING inside the private key field; the failing seed
  // cases change only that length or that wrapping.
  const quendrel::common::Bytes seed = tlv(0x04, quendrel::common::Bytes(32, 0x22));
  struct Case {
    const char* what;
    std::string contents;
    std::string expected;
  };
  // Only the first case is well formed. Each other case breaks a single check: the curve
  // identifier, absent parameters, exactly 32 bytes (31 and 33 both fail), the inner wrapping, and
  // nothing after the seed.
  const Case cases[] = {
      {"well formed", v2(ed25519_oid, seed), kPrivate},
      {"other curve", v2(ed448_oid, seed), "none"},
      {"parameters present", v2(cat({ed25519_oid, tlv(0x05, {})}), seed), "none"},
      {"short seed", v2(ed25519_oid, tlv(0x04, quendrel::common::Bytes(31, 0x22))), "none"},
      {"long seed", v2(ed25519_oid, tlv(0x04, quendrel::common::Bytes(33, 0x22))), "none"},
      {"seed not wrapped", v2(ed25519_oid, quendrel::common::Bytes(32, 0x22)), "none"},
      {"bytes after the seed", v2(ed25519_oid, cat({seed, {0x05, 0x00}})), "none"},
  };
  Ed25519MatchAndExtract ed;
  for (const auto& c : cases) EXPECT_EQ(run(ed, c.contents).json, c.expected) << c.what;
}

}  // namespace
