/*
 * Checks the CRL extractor end to end. Each fixture is read from the certs fixture directory and
 * passed through the shared match-and-extract helper with a CrlMatchAndExtract. The resulting
 * finding's file metadata is unwrapped to the revocation list and compared field by field. A file
 * with one list yields the CertificateRevocationList alternative directly, while two PEM blocks
 * yield a Multiple holding one entry per block in file order. Other kinds of object must give a
 * null finding.
 */
#include "engine/extractors/crl.hpp"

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
using quendrel::model::CertificateRevocationList;
using quendrel::model::CryptographicAlgorithm;
using quendrel::model::CryptographicMetadata;
using quendrel::model::RevokedCertificate;

std::string fixture(const std::string& name) { return test_support::read_fixture("certs/" + name); }

// Gives a null Finding when the extractor does not match, so every test compares against nullptr
// before dereferencing.
quendrel::engine::Finding run(const std::string& contents) {
  return test_support::match_and_extract(CrlMatchAndExtract{}, contents);
}

// std::get throws std::bad_variant_access for any other alternative, such as Multiple, so this is
// only called where a single list is expected or on one element of a Multiple.
const CertificateRevocationList& list_of(const CryptographicMetadata& m) {
  return std::get<CryptographicMetadata::CertificateRevocationList>(m.value).value;
}

TEST(CrlExtractor, ListsOfEachKind) {
  using A = CryptographicAlgorithm;
  // One expectation row per fixture: next_update is optional because a list may omit it, and
  // last_update is the printed time string, which is "error" when the time cannot be printed.
  struct Case {
    const char* file;
    std::optional<std::string> next_update;
    std::string last_update;
    A signature;
    std::vector<RevokedCertificate> revoked;
  };
  // Serials are compared as printed hex strings, so a zero serial shows as "0x0" and the leading
  // zero byte of "0x0100" is kept. The fraction row checks that fractional seconds survive in the
  // printed time.
  const Case cases[] = {
      {"crl_no_next.der",
       std::nullopt,
       "Jan  2 15:04:05 2023 GMT",
       A::Sha{.size = 256},
       {{"0x0100", "Jan  1 00:00:00 2023 GMT"}, {"0x0", "Jan  1 00:00:01 2023 GMT"}}},
      {"crl_fraction.der", "Jan  2 15:04:05 2024 GMT", "Dec 31 23:59:59.25 2023 GMT", A::Sha{.size = 256}, {}},
      // A time OpenSSL cannot print still gives the list; the strict
      // decoding rejects it, so the algorithm cannot be told.
      {"crl_bad_time.der", "Jan  2 15:04:05 2024 GMT", "error", A::Unknown{}, {{"0x05", "Jan  1 00:00:00 2023 GMT"}}},
  };
  for (const Case& c : cases) {
    // The assertions are shared by every row, so the fixture name is attached to any failure.
    SCOPED_TRACE(c.file);
    auto finding = run(fixture(c.file));
    // ASSERT_NE returns from the whole test, so a missing finding for one fixture also skips the
    // rows after it.
    ASSERT_NE(finding, nullptr);
    const CertificateRevocationList& crl = list_of(*finding->as_file_metadata());
    EXPECT_EQ(crl.next_update, c.next_update);
    EXPECT_EQ(crl.last_update, c.last_update);
    EXPECT_EQ(crl.signature_algorithm, c.signature);
    EXPECT_EQ(crl.revoked_certificates, c.revoked);
    // Every fixture has the same issuer common name, so this check sits outside the case table.
    ASSERT_TRUE(crl.issuer_cn.has_value());
    EXPECT_EQ(*crl.issuer_cn->find("CommonName"), "crl issuer");
  }
}

TEST(CrlExtractor, TwoPemBlocksInFileOrder) {
  auto finding = run(fixture("crl_ecdsa.pem"));
  ASSERT_NE(finding, nullptr);
  // get_if gives null instead of throwing when the finding is a single list, which the next
  // assertion then reports.
  const auto* multiple = std::get_if<CryptographicMetadata::Multiple>(&finding->as_file_metadata()->value);
  ASSERT_NE(multiple, nullptr);
  ASSERT_EQ(multiple->value.size(), 2u);
  // The first block in the file is the ECDSA-signed list, reported with an Unknown signature, and
  // the second has Sha 256, so the checks also prove the blocks keep file order.
  const auto& ecdsa = list_of(multiple->value[0]);
  EXPECT_EQ(ecdsa.signature_algorithm, CryptographicAlgorithm{CryptographicAlgorithm::Unknown{}});
  EXPECT_EQ(*ecdsa.issuer_cn->find("CommonName"), "ec crl");
  EXPECT_EQ(ecdsa.revoked_certificates, (std::vector<RevokedCertificate>{{"0x0A", "Jan  1 00:00:00 2023 GMT"}}));
  EXPECT_EQ(list_of(multiple->value[1]).signature_algorithm,
            CryptographicAlgorithm{CryptographicAlgorithm::Sha{.size = 256}});
  EXPECT_TRUE(list_of(multiple->value[1]).revoked_certificates.empty());
}

// Each of these fixtures holds a certificate, a signing request or a PKCS#7 bundle, and the CRL
// extractor must decline them rather than report an empty list.
TEST(CrlExtractor, OtherObjectsGiveNothing) {
  EXPECT_EQ(run(fixture("rsa.der")), nullptr);
  EXPECT_EQ(run(fixture("rsa.csr.pem")), nullptr);
  EXPECT_EQ(run(fixture("p7_bundle.der")), nullptr);
}

}  // namespace
