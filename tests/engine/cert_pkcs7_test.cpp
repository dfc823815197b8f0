/*
 * Checks the PKCS#7 extractor against fixtures and hand-built DER. The shared helper runs a
 * Pkcs7MatchAndExtract, and signed_data unwraps the finding to its SignedData metadata for field
 * checks. Expected certificates are rebuilt with X509MatchAndExtract::certificate_from_der, so
 * those checks compare against the X.509 extractor's own output. Enveloped data is checked through
 * its JSON rendering. The file also tests Pkcs7DataType::from_oid and the RFC 4514 text that
 * cert_common gives for relative distinguished names.
 */
#include "engine/extractors/pkcs7.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include <openssl/x509v3.h>

#include "common/render.hpp"
#include "engine/decoding/openssl.hpp"
#include "engine/der/der.hpp"
#include "engine/extractors/cert_common.hpp"
#include "engine/extractors/x509.hpp"
#include "engine/pem.hpp"
#include "model/finding.hpp"
#include "support/extractor_run.hpp"
#include "support/fake_reader.hpp"
#include "support/files.hpp"

namespace {

using namespace quendrel::engine;
using namespace quendrel::engine::decoding;
using namespace quendrel::engine::extractors;
using quendrel::model::CryptographicAlgorithm;
using quendrel::model::CryptographicMetadata;
using quendrel::model::Pkcs7Metadata;
using quendrel::model::Pkcs7SignedDataMetadata;
using quendrel::model::Pkcs7SignerIdentifieroMetadata;

std::string fixture(const std::string& name) { return test_support::read_fixture("certs/" + name); }

// Presents the string's bytes as a ByteView for the DER and PEM readers.
ByteView view(const std::string& s) { return as_bytes(s); }
using test_support::from_hex;

quendrel::engine::Finding run(const std::string& contents) {
  return test_support::match_and_extract(Pkcs7MatchAndExtract{}, contents);
}

// Both std::get calls throw std::bad_variant_access unless the finding is PKCS#7 SignedData, so
// any other result fails the test instead of reading a wrong alternative.
const Pkcs7SignedDataMetadata& signed_data(const quendrel::engine::Finding& f) {
  const auto& p7 = std::get<CryptographicMetadata::Pkcs7>(f->as_file_metadata()->value).value;
  return std::get<Pkcs7Metadata::SignedData>(p7.value).value;
}

// Algorithms the extractor does not classify come back as Other, with the dotted OID text as the
// name, size 0 and no curve.
CryptographicAlgorithm other(std::string name) {
  return CryptographicAlgorithm::Other{.size = 0, .name = std::move(name), .curve = std::nullopt};
}

// The double dereference requires that certificate_from_der succeeds and gives a non-null result;
// it is only called on certificates taken from a fixture.
quendrel::model::CertificateMetadata certificate(const quendrel::common::Bytes& der) {
  return **X509MatchAndExtract::certificate_from_der(der);
}

TEST(Pkcs7Extractor, CertificateBundleInCanonicalOrder) {
  auto finding = run(fixture("p7_bundle.der"));
  ASSERT_NE(finding, nullptr);
  const auto& sd = signed_data(finding);
  EXPECT_EQ(sd.version, 1u);
  EXPECT_EQ(sd.encapsulated_content_type, "1.2.840.113549.1.7.1");
  EXPECT_TRUE(sd.digest_algorithms.empty());
  EXPECT_TRUE(sd.signer_info.empty());
  // The three certificates ordered by their encodings, not as the file
  // lists them.
  auto blocks = split_pem_segments_raw(view(fixture("three.pem")));
  ASSERT_TRUE(blocks && blocks->size() == 3);
  std::vector<quendrel::common::Bytes> ders;
  for (const auto& b : *blocks) ders.push_back(b.contents);
  // A negative result from compare_set_of_encodings means a sorts first, so this sort rebuilds the
  // order the extractor is expected to report, whatever order the PEM file has.
  std::sort(ders.begin(), ders.end(),
            [](const auto& a, const auto& b) { return der::compare_set_of_encodings(a, b) < 0; });
  ASSERT_TRUE(sd.certificates.has_value());
  ASSERT_EQ(sd.certificates->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*sd.certificates)[i], certificate(ders[i]));
  ASSERT_TRUE(sd.crls.has_value());
  // The bundle also carries one revocation list, reported as CRL metadata with its issuer map.
  ASSERT_EQ(sd.crls->size(), 1u);
  EXPECT_EQ(*(*sd.crls)[0].issuer_cn->find("CommonName"), "ec crl");
}

// Certificates are not deduplicated: two identical entries give two equal records. A bundle
// without CRLs leaves crls absent rather than empty.
TEST(Pkcs7Extractor, DuplicateCertificateIsKeptTwice) {
  auto finding = run(fixture("p7_duplicate.der"));
  ASSERT_NE(finding, nullptr);
  const auto& sd = signed_data(finding);
  ASSERT_TRUE(sd.certificates.has_value());
  ASSERT_EQ(sd.certificates->size(), 2u);
  EXPECT_EQ((*sd.certificates)[0], (*sd.certificates)[1]);
  EXPECT_FALSE(sd.crls.has_value());
}

TEST(Pkcs7Extractor, SignerIdentifiedByIssuerAndSerial) {
  auto finding = run(fixture("p7_signed_issuer_serial.der"));
  ASSERT_NE(finding, nullptr);
  const auto& sd = signed_data(finding);
  EXPECT_EQ(sd.version, 1u);
  // These digest and signature OIDs are not mapped to named algorithms, so both appear as Other
  // with their dotted text.
  EXPECT_EQ(sd.digest_algorithms, std::vector<CryptographicAlgorithm>{other("2.16.840.1.101.3.4.2.1")});
  ASSERT_EQ(sd.signer_info.size(), 1u);
  const auto& signer = sd.signer_info[0];
  EXPECT_EQ(signer.version, 1u);
  EXPECT_EQ(signer.digest_alg, other("2.16.840.1.101.3.4.2.1"));
  EXPECT_EQ(signer.signature_alg, other("1.2.840.113549.1.1.1"));
  // 256 bytes is 2048 bits of raw signature value.
  EXPECT_EQ(signer.signature.size(), 256u);
  // Signed attributes are in the file but never reported.
  EXPECT_FALSE(signer.signed_attributes.has_value());
  EXPECT_FALSE(signer.unsigned_attributes.has_value());
  const auto* ias = std::get_if<Pkcs7SignerIdentifieroMetadata::IssuerAndSerialNumber>(&signer.sid.value);
  ASSERT_NE(ias, nullptr);
  // The issuer is given as a list of attribute texts in encoded order, and the serial as its raw
  // bytes rather than a number.
  EXPECT_EQ(ias->name, (std::vector<std::string>{"C=US", "O=Example", "CN=rsa"}));
  EXPECT_EQ(ias->serial_number, (quendrel::common::Bytes{0x0A, 0x1B}));
  ASSERT_TRUE(sd.certificates.has_value());
  EXPECT_EQ(sd.certificates->size(), 1u);
}

TEST(Pkcs7Extractor, SignerIdentifiedBySubjectKeyIdentifier) {
  auto finding = run(fixture("p7_signed_keyid.pem"));
  ASSERT_NE(finding, nullptr);
  const auto& sd = signed_data(finding);
  // With a subject key identifier as sid, both the SignedData and its SignerInfo carry version 3,
  // unlike version 1 in the issuer-and-serial fixture.
  EXPECT_EQ(sd.version, 3u);
  ASSERT_EQ(sd.signer_info.size(), 1u);
  EXPECT_EQ(sd.signer_info[0].version, 3u);
  const auto* ski = std::get_if<Pkcs7SignerIdentifieroMetadata::SubjectKeyIdentifier>(&sd.signer_info[0].sid.value);
  ASSERT_NE(ski, nullptr);
  // The signer certificate's own key identifier.
  const std::string cert = fixture("rsa.der");
  // The expected identifier is read from rsa.der through OpenSSL rather than written out, so the
  // check depends on that certificate being the signer's.
  const unsigned char* p = view(cert).data();
  X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(cert.size())));
  ASSERT_TRUE(x509);
  const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(x509.get());
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(ski->id,
            quendrel::common::Bytes(ASN1_STRING_get0_data(id), ASN1_STRING_get0_data(id) + ASN1_STRING_length(id)));
}

TEST(Pkcs7Extractor, EnvelopedDataVersions) {
  // For these fixtures the rendered JSON holds only the version, so the whole string is compared
  // exactly.
  for (auto [file, json] : {std::pair{"p7_enveloped_v0.der", R"({"pkcs7":{"enveloped_data":{"version":0}}})"},
                            std::pair{"p7_enveloped_v2.der", R"({"pkcs7":{"enveloped_data":{"version":2}}})"}}) {
    SCOPED_TRACE(file);
    auto finding = run(fixture(file));
    ASSERT_NE(finding, nullptr);
    EXPECT_EQ(quendrel::common::to_json(*finding->as_file_metadata()), json);
  }
}

TEST(Pkcs7Extractor, GivesNothing) {
  // BER with indefinite lengths, other content types, content absent, and
  // a SignedData whose certificate fails the strict decoding.
  EXPECT_EQ(run(fixture("p7_signed_ber.der")), nullptr);
  EXPECT_EQ(run(fixture("p7_data.der")), nullptr);
  EXPECT_EQ(run(from_hex("300B06092A864886F70D010702")), nullptr);
  // A bare certificate is not a ContentInfo and is declined.
  EXPECT_EQ(run(fixture("rsa.der")), nullptr);
  // version 1, no digests, data, certificates [0] { SEQUENCE {} }, no signers.
  EXPECT_EQ(run(from_hex("302706092A864886F70D010702A01A30180201013100300B06092A864886F70D010701A00230003100")),
            nullptr);
  // This input differs from the one before only in having no element in its certificates field.
  // The one before holds an empty SEQUENCE that fails certificate decoding, while this one is
  // accepted.
  const std::string empty_set =
      from_hex("302506092A864886F70D010702A01830160201013100300B06092A864886F70D010701A0003100");
  // extract_from_der takes the DER directly and skips the matching step that run goes through.
  auto finding = Pkcs7MatchAndExtract::extract_from_der(view(empty_set));
  ASSERT_NE(finding, nullptr);
  // An empty certificates field is an empty list, not absent.
  EXPECT_EQ(signed_data(finding).certificates, std::optional(std::vector<quendrel::model::CertificateMetadata>{}));
}

// Appends each final byte from 0 to 9 to a fixed prefix. Bytes 1 to 8 map to Kind values 0 to 7 in
// order, so a last byte of 2 gives Kind 1, while 0 and 9 give nothing.
TEST(Pkcs7DataType, FromOidIsExact) {
  const std::uint8_t prefix[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};
  for (std::uint8_t last = 0; last <= 9; ++last) {
    std::vector<std::uint8_t> oid(std::begin(prefix), std::end(prefix));
    oid.push_back(last);
    const auto type = Pkcs7DataType::from_oid(oid);
    if (last >= 1 && last <= 8) {
      ASSERT_TRUE(type.has_value());
      // The cast relies on the Kind enumerators being declared in the same order as the final OID
      // byte.
      EXPECT_EQ(type->kind(), static_cast<Pkcs7DataType::Kind>(last - 1));
    } else {
      EXPECT_FALSE(type.has_value());
    }
  }
  // The prefix alone and the prefix with two more bytes are both rejected, so only an exact OID
  // matches.
  EXPECT_FALSE(Pkcs7DataType::from_oid(std::span(prefix)));
  const std::uint8_t longer[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02, 0x01};
  EXPECT_FALSE(Pkcs7DataType::from_oid(longer));
}

TEST(Rfc4514, RelativeDistinguishedNames) {
  // Built piecewise to keep each attribute readable.
  auto atv = [](const std::string& oid_hex, const std::string& value) {
    const std::string oid = from_hex(oid_hex);
    std::string body = std::string("\x06", 1) + static_cast<char>(oid.size()) + oid + value;
    return std::string("\x30", 1) + static_cast<char>(body.size()) + body;
  };
  auto str = [](char tag, const std::string& s) { return std::string(1, tag) + static_cast<char>(s.size()) + s; };
  auto set = [](const std::string& body) { return std::string("\x31", 1) + static_cast<char>(body.size()) + body; };
  struct Rdn {
    std::string set_der;
    std::string text;
  };
  const std::string cn = "550403", o = "55040A", email = "2A864886F70D010901", unknown = "2A0304";
  const Rdn rdns[] = {
      {set(atv(cn, str(0x0C, "Example CA"))), "CN=Example CA"},
      {set(atv(email, str(0x16, "a@b.c"))), "EMAIL=a@b.c"},
      {set(atv(cn, str(0x0C, " a,b+c\"d\\e<f>g;h "))), "CN=\\ a\\,b\\+c\\\"d\\\\e\\<f\\>g\\;h\\ "},
      {set(atv(cn, str(0x0C, "#x\x01y"))), "CN=\\#x\\01y"},
      {set(atv(cn, str(0x13, "printable"))), "CN=printable"},
      // Types with no name, values of other types, and text that is not
      // valid for its type go as hex of the value's encoding.
      {set(atv(unknown, str(0x0C, "v"))), "1.2.3.4=#0c0176"},
      {set(atv(cn, str(0x1E, std::string("\x00\x41", 2)))), "2.5.4.3=#1e020041"},
      {set(atv(cn, str(0x0C, "\xC3\x28"))), "2.5.4.3=#0c02c328"},
      {set(atv(cn, str(0x13, "a@b"))), "2.5.4.3=#1303614062"},
      // Several attributes, in canonical order, joined by "+".
      {set(atv(o, str(0x0C, "b")) + atv(cn, str(0x0C, "a"))), "CN=a+O=b"},
  };
  for (const Rdn& r : rdns) {
    SCOPED_TRACE(r.text);
    // Wraps the single SET in an outer SEQUENCE so read_name sees a whole name with one relative
    // name; the one-byte length again limits this to 127 bytes.
    const std::string name = std::string("\x30", 1) + static_cast<char>(r.set_der.size()) + r.set_der;
    auto reader = der::Reader::open(view(name));
    ASSERT_TRUE(reader);
    auto decoded = cert_common::read_name(*reader);
    // The error text from read_name is printed only on failure, to show why the built name was
    // rejected.
    ASSERT_TRUE(decoded) << decoded.error().text();
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ(cert_common::rdn_to_rfc4514((*decoded)[0]), r.text);
  }
}

}  // namespace
