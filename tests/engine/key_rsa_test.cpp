#include "engine/extractors/rsa.hpp"

#include <gtest/gtest.h>

#include "key_support.hpp"
#include "model/finding.hpp"

namespace {

using quendrel::engine::extractors::RsaMatchAndExtract;
using namespace key_test;

std::string public_json(std::uint32_t size, const quendrel::common::Bytes& spki) {
  return R"({"public_key":{"algorithm":{"rsa":{"size":)" + std::to_string(size) + R"(}},"fingerprint":)" +
         md5_json(spki) + "}}";
}

std::string private_json(std::uint32_t size, const quendrel::common::Bytes& pkcs1) {
  return R"({"private_key":{"algorithm":{"rsa":{"size":)" + std::to_string(size) +
         R"(}},"encryption":"unencrypted","fingerprint":)" + md5_json(pkcs1) + "}}";
}

TEST(RsaKeys, FindingsOverFixtures) {
  // The PKCS#1 encoding of the 2048-bit private key, which is what OpenSSL
  // re-encodes for the fingerprint whichever form the key was stored in.
  const quendrel::common::Bytes pkcs1 = raw("rsa2048_pkcs1.der");
  struct Case {
    std::string file;
    std::string expected;
  };
  const Case cases[] = {
      {"rsa2048_pub.pem", public_json(2048, pem_body("rsa2048_pub.pem"))},
      // 2047 modulus bits are 256 whole bytes.
      {"rsa2047_pub.der", public_json(2048, raw("rsa2047_pub.der"))},
      {"rsa2048_pkcs1.pem", private_json(2048, pkcs1)},
      {"rsa2048_pkcs1.der", private_json(2048, pkcs1)},
      {"rsa2048_pkcs8.pem", private_json(2048, pkcs1)},
      // RSAPublicKey of PKCS#1 is not reported as an RSA key.
      {"rsa2048_pkcs1_pub.pem", "none"},
      {"ec_p256_pub.pem", "none"},
      {"ec_p256_pkcs8.pem", "none"},
      {"ec_p256.pem", "none"},
      {"ed25519.pem", "none"},
      {"cert.der", "none"},
      {"dh_ffdhe2048.pem", "none"},
  };
  RsaMatchAndExtract rsa;
  for (const auto& c : cases) EXPECT_EQ(run_json(rsa, c.file), c.expected) << c.file;
}

TEST(RsaKeys, PrivateAndPublicBlocksGiveMultipleInFileOrder) {
  RsaMatchAndExtract rsa;
  EXPECT_EQ(run_json(rsa, "rsa_priv_and_pub.pem"), R"({"multiple":[)" + private_json(2048, raw("rsa2048_pkcs1.der")) +
                                                       "," + public_json(2048, pem_body("rsa2048_pub.pem")) + "]}");
}

TEST(RsaKeys, BlockThatIsNotOneDerObjectIsSkipped) {
  RsaMatchAndExtract rsa;
  quendrel::common::Bytes body = pem_body("rsa2048_pub.pem");
  body.push_back(0x00);
  EXPECT_EQ(run(rsa, pem("PUBLIC KEY", body)).json, "none");
  quendrel::common::Bytes key = raw("rsa2048_pkcs1.der");
  key.push_back(0x00);
  EXPECT_EQ(run(rsa, pem("RSA PRIVATE KEY", key)).json, "none");
}

TEST(RsaKeys, TextWithoutPemOrDerDoesNotMatch) {
  RsaMatchAndExtract rsa;
  EXPECT_FALSE(run(rsa, "just some words\n").matched);
}

// A PKCS#8 wrapper whose algorithm is not RSA must not hand its contents to
// the RSA decoder, even when they are an RSAPrivateKey.
TEST(RsaKeys, Pkcs8WithAnotherAlgorithmIsNotOpened) {
  const quendrel::common::Bytes pkcs1 = raw("rsa2048_pkcs1.der");
  auto pkcs8 = [&](const quendrel::common::Bytes& oid) {
    return tlv(0x30, cat({tlv(0x02, {0x00}), tlv(0x30, cat({oid, tlv(0x05, {})})), tlv(0x04, pkcs1)}));
  };
  const quendrel::common::Bytes rsa_oid = tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01});
  const quendrel::common::Bytes dsa_oid = tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01});
  RsaMatchAndExtract rsa;
  EXPECT_EQ(run(rsa, text(pkcs8(rsa_oid))).json, private_json(2048, pkcs1));
  EXPECT_EQ(run(rsa, text(pkcs8(dsa_oid))).json, "none");
}

}  // namespace
