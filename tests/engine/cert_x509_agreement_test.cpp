// The quick reading of a certificate must give exactly what OpenSSL's whole
// reading gives, on well-formed certificates and on damaged ones alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/extractors/x509.hpp"
#include "model/file_findings.hpp"
#include "support/files.hpp"

namespace {

using quendrel::engine::ByteView;
using quendrel::engine::extractors::X509MatchAndExtract;

std::vector<std::uint8_t> fixture(const std::string& name) {
  const std::string text = test_support::read_fixture("certs/" + name);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Both readings, compared field by field; also that a certificate read by
// OpenSSL is read by the quick path.
void expect_agreement(const std::vector<std::uint8_t>& bytes, const std::string& what) {
  const auto quick = X509MatchAndExtract::certificate_from_der(ByteView(bytes));
  const auto full = X509MatchAndExtract::certificate_from_openssl_x509(ByteView(bytes));
  ASSERT_EQ(quick.has_value(), full.has_value()) << what;
  if (!quick) return;
  ASSERT_EQ(quick->has_value(), full->has_value()) << what;
  if (*quick) {
    EXPECT_TRUE(**quick == **full) << what;
  }
}

// RSA, EC (two curves), Ed25519, DSA, RSA-PSS, Ed448, ML-DSA, SLH-DSA and a
// certificate before 1970: the kinds read quickly and those left to OpenSSL.
const char* const kFixtures[] = {"rsa.der",        "rsa_sha384.der", "rsa_1960.der", "rsa_pss.der",  "ec_p256.der",
                                 "ec_p384.der",    "ecdsa_sha3.der", "ed25519.der",  "ed448.der",    "dsa.der",
                                 "dsa_sha384.der", "mldsa44.der",    "slhdsa.der",   "composite.der"};

TEST(X509Agreement, FixturesAsTheyAre) {
  for (const char* name : kFixtures) {
    const auto bytes = fixture(name);
    expect_agreement(bytes, name);
    const auto read = X509MatchAndExtract::certificate_from_der(ByteView(bytes));
    ASSERT_TRUE(read.has_value()) << name;
    EXPECT_TRUE(read->has_value()) << name;
  }
}

// Every byte of the key-bearing fixtures changed in turn (which reaches the
// key encodings, curve identifiers, lengths and tags), then random damage.
TEST(X509Agreement, DamagedCertificates) {
  for (const char* name : {"rsa.der", "ec_p256.der", "ed25519.der", "mldsa44.der"}) {
    const auto original = fixture(name);
    for (std::size_t i = 0; i < original.size(); ++i) {
      for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
        auto bytes = original;
        bytes[i] ^= flip;
        expect_agreement(bytes, std::string(name) + " byte " + std::to_string(i) + " ^ " + std::to_string(flip));
      }
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
      auto bytes = original;
      const int changes = 1 + static_cast<int>(rng() % 4);
      for (int c = 0; c < changes; ++c) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
      if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
      expect_agreement(bytes, std::string(name) + " round " + std::to_string(round));
    }
  }
}

}  // namespace
