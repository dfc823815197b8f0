#include "engine/extractors/ec.hpp"

#include <gtest/gtest.h>

#include "key_support.hpp"
#include "model/finding.hpp"

namespace {

using quendrel::engine::extractors::EcMatchAndExtract;
using namespace key_test;

std::string alg(std::uint32_t size, bool p256) {
  return R"({"ec":{"size":)" + std::to_string(size) + R"(,"curve":)" + (p256 ? "\"p256\"" : "null") + "}}";
}

std::string private_json(std::uint32_t size, bool p256, const quendrel::common::Bytes& sec1) {
  return R"({"private_key":{"algorithm":)" + alg(size, p256) + R"(,"encryption":"unencrypted","fingerprint":)" +
         md5_json(sec1) + "}}";
}

std::string public_json(std::uint32_t size, bool p256, const quendrel::common::Bytes& spki) {
  return R"({"public_key":{"algorithm":)" + alg(size, p256) + R"(,"fingerprint":)" + md5_json(spki) + "}}";
}

TEST(EcKeys, FindingsOverFixtures) {
  // OpenSSL writes SEC 1 keys exactly as it re-encodes them, so the private
  // fingerprint is the MD5 of the stored SEC 1 bytes; a PKCS#8 copy of the
  // same key must give the same fingerprint.
  const quendrel::common::Bytes p256 = raw("ec_p256.der");
  const quendrel::common::Bytes p384 = pem_body("ec_p384.pem");
  struct Case {
    std::string file;
    std::string expected;
  };
  const Case cases[] = {
      {"ec_p256.pem", private_json(256, true, p256)},
      {"ec_p256.der", private_json(256, true, p256)},
      {"ec_p384.pem", private_json(384, false, p384)},
      {"ec_secp256k1.pem", private_json(256, false, pem_body("ec_secp256k1.pem"))},
      // Explicit parameters that are P-256's: OpenSSL recognises the curve.
      {"ec_p256_explicit.pem", private_json(256, true, pem_body("ec_p256_explicit.pem"))},
      // A curve of our own: no name; the size is the bit length of its order.
      {"ec_custom.pem", private_json(256, false, pem_body("ec_custom.pem"))},
      {"ec_p256_pkcs8.pem", private_json(256, true, p256)},
      {"ec_p384_pkcs8.der", private_json(384, false, p384)},
      {"ec_p256_pub.pem", public_json(256, true, pem_body("ec_p256_pub.pem"))},
      {"ec_p384_pub.der", public_json(384, false, raw("ec_p384_pub.der"))},
      {"rsa2048_pub.pem", "none"},
      {"rsa2048_pkcs8.pem", "none"},
      {"rsa2048_pkcs1.pem", "none"},
      {"ed25519.pem", "none"},
      {"ecparam_prime256v1.pem", "none"},
      {"ecparam_explicit.pem", "none"},
      {"cert.der", "none"},
  };
  EcMatchAndExtract ec;
  for (const auto& c : cases) EXPECT_EQ(run_json(ec, c.file), c.expected) << c.file;
}

TEST(EcKeys, PrivateAndPublicBlocksGiveMultipleInFileOrder) {
  EcMatchAndExtract ec;
  EXPECT_EQ(run_json(ec, "ec_priv_and_pub.pem"), R"({"multiple":[)" + private_json(256, true, raw("ec_p256.der")) +
                                                     "," + public_json(256, true, pem_body("ec_p256_pub.pem")) + "]}");
}

TEST(EcKeys, Pkcs8NeedsEcAlgorithmAndParameters) {
  // The PKCS#8 wrapping of the P-256 key, rebuilt with other algorithm
  // identifiers around the same ECPrivateKey.
  const quendrel::common::Bytes sec1 = raw("ec_p256.der");
  const quendrel::common::Bytes ec_oid = tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01});
  const quendrel::common::Bytes p256_oid = tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07});
  const quendrel::common::Bytes dh_oid = tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3E, 0x02, 0x01});
  auto pkcs8 = [&](const quendrel::common::Bytes& alg_id) {
    return text(tlv(0x30, cat({tlv(0x02, {0x00}), tlv(0x30, alg_id), tlv(0x04, sec1)})));
  };
  EcMatchAndExtract ec;
  EXPECT_EQ(run(ec, pkcs8(cat({ec_oid, p256_oid}))).json, private_json(256, true, sec1));
  EXPECT_EQ(run(ec, pkcs8(ec_oid)).json, "none");
  EXPECT_EQ(run(ec, pkcs8(cat({dh_oid, p256_oid}))).json, "none");
  // Parameters that are not ECParameters.
  EXPECT_EQ(run(ec, pkcs8(cat({ec_oid, tlv(0x05, {})}))).json, "none");
}

TEST(EcKeys, BlockThatIsNotOneDerObjectIsSkipped) {
  quendrel::common::Bytes body = raw("ec_p256.der");
  body.push_back(0x00);
  EcMatchAndExtract ec;
  EXPECT_EQ(run(ec, pem("EC PRIVATE KEY", body)).json, "none");
}

}  // namespace
