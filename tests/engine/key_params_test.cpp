#include "engine/extractors/params.hpp"

#include <gtest/gtest.h>

#include "key_support.hpp"
#include "model/finding.hpp"
#include "support/fake_reader.hpp"

namespace {

using quendrel::engine::extractors::DhParamsMatchAndExtract;
using quendrel::engine::extractors::EcParamsMatchAndExtract;
using namespace key_test;

// The DH finding of a file, or nothing.
std::optional<quendrel::model::DiffieHellmanParamsMetadata> dh_of(const std::string& contents) {
  engine_test::FakeReader reader(engine_test::state(contents));
  quendrel::engine::FileContext ctx;
  DhParamsMatchAndExtract dh;
  if (!dh.matches("f", reader, ctx)) return std::nullopt;
  auto r = dh.extract("f", reader, ctx);
  if (!r || !*r) return std::nullopt;
  const auto* file = (*r)->as_file_metadata();
  if (!file) return std::nullopt;
  const auto* params = std::get_if<quendrel::model::CryptographicMetadata::Parameters>(&file->value);
  if (!params) return std::nullopt;
  const auto* value = std::get_if<quendrel::model::ParametersMetadata::DiffieHellman>(&params->value.value);
  if (!value) return std::nullopt;
  return value->value;
}

// The bytes of the INTEGERs of a DER SEQUENCE of INTEGERs with short
// lengths or one- or two-byte long lengths, sign octets dropped.
std::vector<quendrel::common::Bytes> integers_of(const quendrel::common::Bytes& der) {
  std::vector<quendrel::common::Bytes> out;
  auto length = [&](std::size_t& pos) {
    std::size_t n = der[pos++];
    if (n & 0x80) {
      const std::size_t k = n & 0x7F;
      n = 0;
      for (std::size_t i = 0; i < k; ++i) n = (n << 8) | der[pos++];
    }
    return n;
  };
  std::size_t pos = 1;
  length(pos);
  while (pos < der.size()) {
    ++pos;  // tag
    const std::size_t n = length(pos);
    std::size_t start = pos;
    if (n > 1 && der[start] == 0) ++start;
    out.emplace_back(der.begin() + static_cast<std::ptrdiff_t>(start),
                     der.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  }
  return out;
}

TEST(DhParamsExtractor, NamedGroupGetsItsSubgroupOrder) {
  for (const char* file : {"dh_ffdhe2048.pem", "dh_ffdhe2048.der"}) {
    auto dh = dh_of(fixture(file));
    ASSERT_TRUE(dh) << file;
    ASSERT_EQ(dh->p.size(), 256u) << file;
    EXPECT_EQ(dh->p.front(), 0xFF);  // top bit set, no sign byte
    EXPECT_EQ(dh->g, quendrel::common::Bytes{0x02});
    ASSERT_TRUE(dh->q);
    // ffdhe groups are safe primes: q = (p - 1) / 2.
    quendrel::common::Bytes half(dh->p.size());
    unsigned carry = 0;
    for (std::size_t i = 0; i < dh->p.size(); ++i) {
      const unsigned v = (carry << 8) | dh->p[i];
      half[i] = static_cast<std::uint8_t>(v >> 1);
      carry = v & 1;
    }
    if (half.front() == 0) half.erase(half.begin());
    EXPECT_EQ(*dh->q, half) << file;
  }
}

TEST(DhParamsExtractor, OtherPrimeHasNoSubgroupOrder) {
  auto dh = dh_of(fixture("dh_custom512.pem"));
  ASSERT_TRUE(dh);
  const auto ints = integers_of(pem_body("dh_custom512.pem"));
  ASSERT_EQ(ints.size(), 2u);
  EXPECT_EQ(dh->p, ints[0]);
  EXPECT_EQ(dh->p.size(), 64u);
  EXPECT_EQ(dh->g, ints[1]);
  EXPECT_FALSE(dh->q);
}

// Any SEQUENCE of two INTEGERs reads as DH parameters, so a PKCS#1
// RSAPublicKey is reported as such: modulus as p, exponent as g.
TEST(DhParamsExtractor, RsaPublicKeyReadsAsParameters) {
  auto dh = dh_of(fixture("rsa2048_pkcs1_pub.pem"));
  ASSERT_TRUE(dh);
  const auto ints = integers_of(pem_body("rsa2048_pkcs1_pub.pem"));
  ASSERT_EQ(ints.size(), 2u);
  EXPECT_EQ(dh->p, ints[0]);
  EXPECT_EQ(dh->g, (quendrel::common::Bytes{0x01, 0x00, 0x01}));
  EXPECT_FALSE(dh->q);
}

TEST(DhParamsExtractor, OtherStructuresGiveNothing) {
  DhParamsMatchAndExtract dh;
  for (const char* file :
       {"ec_p256.pem", "rsa2048_pub.pem", "ecparam_prime256v1.pem", "cert.der", "p12_default.p12", "enc_des3.pem"}) {
    EXPECT_EQ(run_json(dh, file), "none") << file;
  }
  // A block that is not one DER object is skipped.
  quendrel::common::Bytes body = pem_body("dh_custom512.pem");
  body.push_back(0);
  EXPECT_EQ(run(dh, pem("DH PARAMETERS", body)).json, "none");
}

std::string named(const std::string& curve) {
  return R"({"parameters":{"elliptic_curve":{"named_curve":)" + curve + "}}}";
}

TEST(EcParamsExtractor, FindingsOverFixtures) {
  struct Case {
    std::string file;
    std::string expected;
  };
  const Case cases[] = {
      {"ecparam_prime256v1.pem", named(R"("prime256_v1")")},
      {"ecparam_prime256v1.der", named(R"("prime256_v1")")},
      {"ecparam_secp384r1.pem", named(R"("ansi_p384_r1")")},
      {"ecparam_brainpoolP256r1.der", named(R"("brainpool_p256_r1")")},
      {"ecparam_ed25519_oid.der", named(R"({"other":"1.3.101.112"})")},
      {"ecparam_oid40.der", "none"},
      {"ecparam_explicit.pem", "none"},
      {"ec_p256.pem", "none"},
      {"dh_ffdhe2048.pem", "none"},
  };
  EcParamsMatchAndExtract ecp;
  for (const auto& c : cases) EXPECT_EQ(run_json(ecp, c.file), c.expected) << c.file;
  // The longest identifier taken (39 contents octets); one octet more gives
  // nothing (above).
  std::string dotted = "1.2";
  for (int i = 0; i < 38; ++i) dotted += ".1";
  EXPECT_EQ(run_json(ecp, "ecparam_oid39.der"), named("{\"other\":\"" + dotted + "\"}"));
}

// A bare OBJECT IDENTIFIER is neither PEM nor a SEQUENCE: only the EC
// parameters extractor matches it, through its first byte.
TEST(EcParamsExtractor, MatchesBareIdentifierByFirstByte) {
  EcParamsMatchAndExtract ecp;
  DhParamsMatchAndExtract dh;
  const std::string oid = fixture("ecparam_prime256v1.der");
  ASSERT_EQ(oid.front(), '\x06');
  EXPECT_TRUE(run(ecp, oid).matched);
  EXPECT_FALSE(run(dh, oid).matched);
  EXPECT_FALSE(run(ecp, "\x05\x00").matched);
  EXPECT_FALSE(run(ecp, "plain text").matched);
  // Matching is by the first byte only; what follows must still decode.
  EXPECT_EQ(run(ecp, oid + "x").json, "none");
  EXPECT_EQ(run(ecp, "\x06\x00").json, "none");
}

}  // namespace
