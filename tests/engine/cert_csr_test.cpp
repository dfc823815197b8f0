/*
 * Checks the certificate signing request extractor. Each fixture goes through the shared
 * match-and-extract helper with a CsrMatchAndExtract. The finding must hold a
 * CertificateSigningRequest whose signature algorithm, public key algorithm and subject common
 * name match the table. Two concatenated PEM requests must give a Multiple with two entries, and a
 * certificate, a CRL or a PKCS#7 bundle must give a null finding.
 */
#include "engine/extractors/csr.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "model/finding.hpp"
#include "support/extractor_run.hpp"
#include "support/fake_reader.hpp"
#include "support/files.hpp"

namespace {

using namespace quendrel::engine;
using namespace quendrel::engine::extractors;
using quendrel::model::CryptographicAlgorithm;
using quendrel::model::CryptographicMetadata;

std::string fixture(const std::string& name) { return test_support::read_fixture("certs/" + name); }

quendrel::engine::Finding run(const std::string& contents) {
  return test_support::match_and_extract(CsrMatchAndExtract{}, contents);
}

TEST(CsrExtractor, RequestsOfEachKind) {
  using A = CryptographicAlgorithm;
  // common_name is nullopt for the request whose subject has no entries, and then subject_cn must
  // be absent rather than an empty map.
  struct Case {
    const char* file;
    A signature;
    A pubkey;
    std::optional<std::string> common_name;
  };
  const Case cases[] = {
      {"rsa.csr.pem", A::Sha{.size = 256}, A::Rsa{.size = 2048}, "rsa"},
      // Only sha256WithRSAEncryption among signatures is told apart.
      {"ec.csr.der", A::Unknown{}, A::Ecdsa{.size = 256, .curve = std::nullopt}, "ec"},
      // No identifier fallback for requests: an ML-DSA key stays Unknown.
      {"mldsa.csr.der", A::Unknown{}, A::Unknown{}, "mldsa"},
      {"empty_subject.csr.der", A::Unknown{}, A::Ecdsa{.size = 256, .curve = std::nullopt}, std::nullopt},
  };
  // ASSERT failures return from the whole test, so a row that gives no finding also hides the rows
  // after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto finding = run(fixture(c.file));
    ASSERT_NE(finding, nullptr);
    const auto* csr =
        std::get_if<CryptographicMetadata::CertificateSigningRequest>(&finding->as_file_metadata()->value);
    ASSERT_NE(csr, nullptr);
    EXPECT_EQ(csr->value.signature_algorithm, c.signature);
    EXPECT_EQ(csr->value.pubkey_algorithm, c.pubkey);
    // A present subject must hold exactly one CommonName entry, so a request with extra subject
    // attributes would fail the size check.
    if (c.common_name) {
      ASSERT_TRUE(csr->value.subject_cn.has_value());
      EXPECT_EQ(csr->value.subject_cn->size(), 1u);
      EXPECT_EQ(*csr->value.subject_cn->find("CommonName"), *c.common_name);
    } else {
      EXPECT_FALSE(csr->value.subject_cn.has_value());
    }
  }
}

TEST(CsrExtractor, TwoRequestBlocksGiveMultiple) {
  // Concatenating the PEM file with itself gives two request blocks without needing a separate
  // fixture.
  const std::string one = fixture("rsa.csr.pem");
  auto finding = run(one + one);
  ASSERT_NE(finding, nullptr);
  const auto* multiple = std::get_if<CryptographicMetadata::Multiple>(&finding->as_file_metadata()->value);
  ASSERT_NE(multiple, nullptr);
  EXPECT_EQ(multiple->value.size(), 2u);
}

// These inputs are a certificate, a revocation list and a PKCS#7 bundle; the request extractor
// must give nothing for any of them.
TEST(CsrExtractor, OtherObjectsGiveNothing) {
  EXPECT_EQ(run(fixture("rsa.der")), nullptr);
  EXPECT_EQ(run(fixture("crl_no_next.der")), nullptr);
  EXPECT_EQ(run(fixture("p7_bundle.der")), nullptr);
}

}  // namespace
