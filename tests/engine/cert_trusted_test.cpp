/*
 * Tests the trusted-certificate extractor, which takes a certificate only when more bytes follow
 * it. `match_and_extract` runs `TrustedCertMatchAndExtract` over fixture bytes. A match must give
 * a `TrustedCertificate` whose certificate part equals the reading of plain `rsa.der`, and whose
 * extended usage is whatever the trailing section held. A lone certificate, a CERTIFICATE PEM
 * block or a non-certificate gives no finding. Trailing bytes that are not a readable section
 * still give a finding, but with no usage at all. `decode_trust_section` is also tried directly on
 * hex-written byte strings.
 */
#include "engine/extractors/trusted_cert.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/extractors/x509.hpp"
#include "model/finding.hpp"
#include "support/extractor_run.hpp"
#include "support/fake_reader.hpp"
#include "support/files.hpp"

namespace {

using namespace quendrel::engine;
using namespace quendrel::engine::extractors;
using quendrel::model::CryptographicMetadata;
using quendrel::model::ExtendedKeyUsage;
using quendrel::model::ExtendedUsage;
using quendrel::model::TrustedCertificateMetadata;
using Usages = std::optional<std::vector<ExtendedKeyUsage>>;

// Fixtures for these tests live under the `certs/` directory that `read_fixture` reads from.
std::string fixture(const std::string& name) { return test_support::read_fixture("certs/" + name); }

ByteView view(const std::string& s) { return as_bytes(s); }
using test_support::from_hex;

// Gives a null `Finding` when the extractor does not take the contents, which the tests compare
// with `nullptr`.
quendrel::engine::Finding run(const std::string& contents) {
  return test_support::match_and_extract(TrustedCertMatchAndExtract{}, contents);
}

const ExtendedKeyUsage kServer{ExtendedKeyUsage::ServerAuth{}};
const ExtendedKeyUsage kClient{ExtendedKeyUsage::ClientAuth{}};
const ExtendedKeyUsage kEmail{ExtendedKeyUsage::EmailProtection{}};
// Usages outside the known set are expected as `Unknown`, carrying the identifier as dotted text.
ExtendedKeyUsage unknown(std::string oid) { return ExtendedKeyUsage{ExtendedKeyUsage::Unknown{std::move(oid)}}; }

TEST(TrustedCertExtractor, TrustSections) {
  struct Case {
    const char* file;
    std::optional<ExtendedUsage> usage;
  };
  const Case cases[] = {
      {"trusted_trust_reject.pem", ExtendedUsage{Usages{{kServer}}, Usages{{kClient}}}},
      // Reject lists keep identifiers of any length; an alias after both
      // lists does not lose them.
      {"trusted_trust_reject_alias.pem",
       ExtendedUsage{Usages{{kServer, kEmail}}, Usages{{kClient, unknown("2.5.29.37.0")}}}},
      {"trusted_alias.pem", ExtendedUsage{std::nullopt, std::nullopt}},
      // Order and repeats carry over; an unlisted usage is Unknown.
      {"trusted_repeated.der", ExtendedUsage{Usages{{kServer, unknown("1.3.6.1.5.5.7.3.5"), kServer}}, std::nullopt}},
      {"trusted_empty_section.der", ExtendedUsage{std::nullopt, std::nullopt}},
      // A stray byte is no section.
      {"trusted_stray_byte.der", std::nullopt},
  };
  // Every trusted fixture must carry the same certificate as `rsa.der`, so one reading of that
  // file is the expected certificate part for all cases.
  const std::string plain = fixture("rsa.der");
  auto expected_cert = X509MatchAndExtract::certificate_from_der(view(plain));
  // `certificate_from_der` returns two layers, and both must be set for the certificate to have
  // been read.
  ASSERT_TRUE(expected_cert && *expected_cert);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto finding = run(fixture(c.file));
    ASSERT_NE(finding, nullptr);
    // `get_if` yields null when the metadata holds another alternative, which the next assertion
    // turns into a failure.
    const auto* trusted = std::get_if<CryptographicMetadata::TrustedCertificate>(&finding->as_file_metadata()->value);
    ASSERT_NE(trusted, nullptr);
    // The certificate part, fingerprint included, covers the certificate alone.
    EXPECT_EQ(trusted->value.certificate, **expected_cert);
    // A `std::nullopt` usage means the file was taken but its trailing bytes gave no section.
    EXPECT_EQ(trusted->value.extended_usage, c.usage);
  }
}

TEST(TrustedCertExtractor, ItemsItDoesNotTake) {
  EXPECT_EQ(run(fixture("rsa.der")), nullptr);  // one complete DER object
  EXPECT_EQ(run(fixture("rsa.pem")), nullptr);  // a CERTIFICATE block
  // The explicit length of 19 keeps the literal's terminating zero out of the input.
  EXPECT_EQ(run(std::string("\x30 not a certificate", 19)), nullptr);
  // Two certificates back to back: the second is no trust section.
  auto finding = run(fixture("rsa.der") + fixture("ec_p256.der"));
  // The pair is still taken as a trusted certificate, but with no extended usage read from the
  // second one.
  ASSERT_NE(finding, nullptr);
  EXPECT_FALSE(std::get<CryptographicMetadata::TrustedCertificate>(finding->as_file_metadata()->value)
                   .value.extended_usage.has_value());
}

TEST(TrustSection, OnlyTheLayoutOpenSslWrites) {
  // 06 08 2B06010505070301 is serverAuth, 06 03 551D25 extendedKeyUsage.
  struct Case {
    const char* hex;
    std::optional<ExtendedUsage> usage;
  };
  // An empty inner list expects an empty vector, not `std::nullopt`, so a present-but-empty list
  // stays distinct from an absent one.
  const Case cases[] = {
      {"3000", ExtendedUsage{}},
      {"30023000", ExtendedUsage{Usages{std::vector<ExtendedKeyUsage>{}}, std::nullopt}},
      {"300CA00A06082B06010505070301", ExtendedUsage{std::nullopt, Usages{{kServer}}}},
      {"3007A0050603551D25", ExtendedUsage{std::nullopt, Usages{{unknown("2.5.29.37")}}}},
      {"300E0C016104020102A1053003060100", ExtendedUsage{}},  // alias, keyid, other
      {"3003040100", ExtendedUsage{}},                        // keyid alone
      // Out of order, unknown elements, primitive reject, trailing bytes.
      {"30050C01613000", std::nullopt},
      {"3002A200", std::nullopt},
      {"300C800A06082B06010505070301", std::nullopt},
      {"300000", std::nullopt},
      {"3003300102", std::nullopt},
      {"", std::nullopt},
      {"0A", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    // The empty hex string gives empty input, which the decoder must refuse like any other
    // malformed layout.
    const std::string bytes = from_hex(c.hex);
    EXPECT_EQ(TrustedCertMatchAndExtract::decode_trust_section(view(bytes)), c.usage);
  }
}

}  // namespace
