/*
 * Checks the PKCS#12 extractor in two ways: through its static decode, which returns the metadata
 * directly, and through the JSON that run_json renders. The cases cover whether the safes count as
 * encrypted, which MAC algorithm and digest are reported, and rejection of other structures. They
 * also cover indefinite-length and trailing-byte input, and a PEM file with two blocks.
 * decode_file reads fixtures as raw bytes, since the .p12 fixtures are passed to decode unchanged.
 */
#include "engine/extractors/pkcs12.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "key_support.hpp"
#include "model/finding.hpp"

namespace {

using quendrel::engine::extractors::Pkcs12MatchAndExtract;
using namespace key_test;
using Alg = quendrel::model::CryptographicAlgorithm;

std::optional<quendrel::model::Pkcs12Metadata> decode_file(const std::string& name) {
  const quendrel::common::Bytes bytes = raw(name);
  return Pkcs12MatchAndExtract::decode(bytes);
}

// True when needle occurs as one contiguous run in hay; an empty needle counts as found in any
// non-empty hay.
bool contains(const quendrel::common::Bytes& hay, const quendrel::common::Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(Pkcs12Extractor, FindingsOverFixtures) {
  // For the SHA-1 files the MAC algorithm is expected as Other, carrying size 0, the dotted
  // identifier and no curve, rather than as a Sha variant.
  const Alg sha1_other = Alg::Other{0, "1.3.14.3.2.26", std::nullopt};
  struct Case {
    std::string file;
    bool encrypted;
    std::optional<Alg> mac;  // absent: no macData
    std::size_t digest_len;
  };
  // digest_len is the byte length of the stored MAC value: 32 for the 256-bit digests, 20 for the
  // SHA-1 rows, and 0 where there is no macData, in which case it is not checked.
  const Case cases[] = {
      // The current default export: PBES2 safes and a SHA-256 MAC.
      {"p12_default.p12", true, Alg::Sha{256}, 32},
      {"p12_sha1_plain.p12", false, sha1_other, 20},
      {"p12_nomac.p12", false, std::nullopt, 0},
      // SHA-512/256 is reported as SHA-512.
      {"p12_sha512-256.p12", true, Alg::Sha{512}, 32},
      {"p12_sha3-256.p12", true, Alg::Sha3{256}, 32},
      {"p12_data_and_enveloped.p12", true, sha1_other, 20},
      // A content type that is not PKCS#7 does not count as encrypted.
      {"p12_unknown_type.p12", false, sha1_other, 20},
      {"p12_empty_safe.p12", false, sha1_other, 20},
  };
  for (const auto& c : cases) {
    auto m = decode_file(c.file);
    ASSERT_TRUE(m) << c.file;
    EXPECT_EQ(m->encrypted, c.encrypted) << c.file;
    ASSERT_EQ(m->mac_data.has_value(), c.mac.has_value()) << c.file;
    // Without macData there is no algorithm or digest left to compare for this row.
    if (!c.mac) continue;
    EXPECT_EQ(m->mac_data->algorith, *c.mac) << c.file;
    EXPECT_EQ(m->mac_data->digest.size(), c.digest_len) << c.file;
    // The digest is the MAC value stored in the file.
    EXPECT_TRUE(contains(raw(c.file), m->mac_data->digest)) << c.file;
  }
}

TEST(Pkcs12Extractor, JsonOfSha1Mac) {
  Pkcs12MatchAndExtract p12;
  auto m = decode_file("p12_sha1_plain.p12");
  ASSERT_TRUE(m && m->mac_data);
  // The digest is rendered through to_json rather than spelled out, so the expectation follows
  // whatever form the writer gives bytes.
  EXPECT_EQ(run_json(p12, "p12_sha1_plain.p12"),
            R"({"pkcs12":{"encrypted":false,"mac_data":{"algorith":{"other":{"size":0,"name":"1.3.14.3.2.26",)"
            R"("curve":null}},"digest":)" +
                quendrel::common::to_json(m->mac_data->digest) + "}}}");
  // An absent macData is written as a JSON null.
  EXPECT_EQ(run_json(p12, "p12_nomac.p12"), R"({"pkcs12":{"encrypted":false,"mac_data":null}})");
}

TEST(Pkcs12Extractor, OtherStructuresGiveNothing) {
  Pkcs12MatchAndExtract p12;
  // Public-key integrity mode (authSafe is signedData), a version other than
  // 3, and files of other kinds.
  for (const char* file : {"p12_signed.p12", "p12_version2.p12", "cert.der", "ec_p256.der", "rsa2048_pub.pem",
                           "enc_des3.pem", "dh_ffdhe2048.der"}) {
    // Every one of these files must still match, or run_json fails the test; it is extraction that
    // must give no finding.
    EXPECT_EQ(run_json(p12, file), "none") << file;
  }
}

TEST(Pkcs12Extractor, BerAndTrailingBytesGiveNothing) {
  const quendrel::common::Bytes der = raw("p12_nomac.p12");
  ASSERT_TRUE(Pkcs12MatchAndExtract::decode(der));
  // The outer SEQUENCE with an indefinite length.
  ASSERT_EQ(der[1], 0x82);
  quendrel::common::Bytes ber = {0x30, 0x80};
  // The copy keeps all contents after that header and closes with the two end-of-contents octets,
  // so only the length encoding differs from the DER form.
  ber.insert(ber.end(), der.begin() + 4, der.end());
  ber.insert(ber.end(), {0x00, 0x00});
  EXPECT_FALSE(Pkcs12MatchAndExtract::decode(ber));
  quendrel::common::Bytes trailing = der;
  // A single zero byte after an otherwise complete structure is also rejected.
  trailing.push_back(0x00);
  EXPECT_FALSE(Pkcs12MatchAndExtract::decode(trailing));
}

TEST(Pkcs12Extractor, TwoPemBlocksGiveMultiple) {
  Pkcs12MatchAndExtract p12;
  const std::string json = run_json(p12, "p12_two.pem");
  auto a = decode_file("p12_default.p12");
  ASSERT_TRUE(a);
  // The first block must render exactly as p12_default.p12 does under the CryptographicMetadata
  // wrapper, and the second as an unencrypted store without macData.
  EXPECT_EQ(json, R"({"multiple":[)" +
                      quendrel::common::to_json(
                          quendrel::model::CryptographicMetadata{quendrel::model::CryptographicMetadata::Pkcs12{*a}}) +
                      R"(,{"pkcs12":{"encrypted":false,"mac_data":null}}]})");
}

}  // namespace
