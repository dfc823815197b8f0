/*
 * Tests the X.509 extractor and the strict DER readers and signature pairing table it relies on.
 * `run` passes fixture bytes through `X509MatchAndExtract`, and `certificate_of` pulls the
 * `Certificate` alternative from the finding. The checks cover, for each kind of key, the reported
 * signature digest and public key algorithm; the names, serial and validity; and the SHA-256
 * fingerprint over the whole file. `cert_common`'s decoders must consume exactly their input,
 * reporting trailing or missing bytes as typed DER errors. The pairing table is checked against
 * the installed OpenSSL in both directions: each row OpenSSL knows gets the same digest, and each
 * pairing OpenSSL has is in the table.
 */
#include "engine/extractors/x509.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include "engine/decoding/helpers.hpp"
#include "engine/extractors/cert_common.hpp"
#include "model/finding.hpp"
#include "support/extractor_run.hpp"
#include "support/fake_reader.hpp"
#include "support/files.hpp"

namespace {

using namespace quendrel::engine;
using namespace quendrel::engine::decoding;
using namespace quendrel::engine::extractors;
using quendrel::model::CertificateMetadata;
using quendrel::model::CryptographicAlgorithm;
using quendrel::model::CryptographicMetadata;
using quendrel::model::Curve;
using quendrel::model::MlDsaParameter;

std::string fixture(const std::string& name) { return test_support::read_fixture("certs/" + name); }

quendrel::engine::Finding run(const std::string& contents) {
  return test_support::match_and_extract(X509MatchAndExtract{}, contents);
}

// Only the `Certificate` alternative is wanted here; a `Multiple` or other value records a failure
// through the check.
const CertificateMetadata& certificate_of(const quendrel::engine::Finding& f) {
  const auto* cert = std::get_if<CryptographicMetadata::Certificate>(&f->as_file_metadata()->value);
  EXPECT_NE(cert, nullptr);
  return cert->value;
}

// The expected fingerprint is SHA-256 over all the file's bytes, which for a DER fixture is the
// certificate itself.
quendrel::common::Bytes sha256_of(const std::string& s) {
  return *sha256_hash(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// One expected pair per fixture: what the signature algorithm reports, and what the subject public
// key is.
struct Case {
  const char* file;
  CryptographicAlgorithm signature;
  CryptographicAlgorithm pubkey;
};

TEST(X509Extractor, AlgorithmsOfEachKind) {
  using A = CryptographicAlgorithm;
  // `Sha` names a SHA-256 or SHA-384 digest found through the pairing table, `Hidden` a pairing
  // with any other digest or none, and `Unknown` a signature identifier in no row. A key kind not
  // mapped, such as the Ed448 or SLH-DSA key, is also `Unknown`.
  const Case cases[] = {
      {"rsa.der", A::Sha{.size = 256}, A::Rsa{.size = 2048}},
      {"rsa_sha384.der", A::Sha{.size = 384}, A::Rsa{.size = 2048}},
      {"ec_p256.der", A::Sha{.size = 256}, A::Ecdsa{.size = 256, .curve = std::nullopt}},
      {"ec_p384.der", A::Sha{.size = 384}, A::Ecdsa{.size = 384, .curve = std::nullopt}},
      {"ed25519.der", A::Hidden{}, A::EdDsa{.size = 256, .curve = Curve::Ed25519}},
      {"ed448.der", A::Hidden{}, A::Unknown{}},
      {"rsa_pss.der", A::Hidden{}, A::Rsa{.size = 2048}},
      {"dsa.der", A::Sha{.size = 256}, A::Dsa{.size = 2048}},
      {"mldsa44.der", A::Hidden{}, A::MlDsa{.size = 128, .parameter = MlDsaParameter::MlDsa44}},
      {"mldsa65.der", A::Hidden{}, A::MlDsa{.size = 192, .parameter = MlDsaParameter::MlDsa65}},
      {"mldsa87.der", A::Hidden{}, A::MlDsa{.size = 256, .parameter = MlDsaParameter::MlDsa87}},
      {"slhdsa.der", A::Hidden{}, A::Unknown{}},
      {"ecdsa_sha3.der", A::Hidden{}, A::Ecdsa{.size = 256, .curve = std::nullopt}},
      // Signature algorithms in no pairing are reported, not dropped.
      {"composite.der", A::Unknown{}, A::Unknown{}},
      {"dsa_sha384.der", A::Unknown{}, A::Dsa{.size = 2048}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = fixture(c.file);
    auto finding = run(bytes);
    ASSERT_NE(finding, nullptr);
    const CertificateMetadata& cert = certificate_of(finding);
    EXPECT_EQ(cert.signature_algorithm, c.signature);
    EXPECT_EQ(cert.pubkey_algorithm, c.pubkey);
    // Each fixture's fingerprint must match the hash of its whole file, whatever the key kind.
    EXPECT_EQ(cert.fingerprint, sha256_of(bytes));
  }
}

TEST(X509Extractor, NamesSerialAndValidity) {
  auto finding = run(fixture("rsa.der"));
  ASSERT_NE(finding, nullptr);
  const CertificateMetadata& cert = certificate_of(finding);
  ASSERT_TRUE(cert.subject_cn.has_value());
  // The subject comes back as a map keyed by attribute name; this fixture has exactly three
  // attributes.
  EXPECT_EQ(cert.subject_cn->size(), 3u);
  EXPECT_EQ(*cert.subject_cn->find("CountryName"), "US");
  EXPECT_EQ(*cert.subject_cn->find("OrganizationName"), "Example");
  EXPECT_EQ(*cert.subject_cn->find("CommonName"), "rsa");
  // The fixture is issued by its own subject, so the two maps compare equal.
  EXPECT_EQ(cert.issuer_cn, cert.subject_cn);
  // The serial is reported as `0x`-prefixed upper-case hex text.
  EXPECT_EQ(cert.serial, "0x0A1B");
  EXPECT_EQ(cert.valid_from_unix_millis, 1704067200000u);  // 2024-01-01T00:00:00Z
  EXPECT_EQ(cert.valid_to_unix_millis, 2019686400000u);    // 2034-01-01T00:00:00Z
  ASSERT_TRUE(cert.fingerprint.has_value());
  // A fingerprint of 32 bytes is the length of a SHA-256 digest.
  EXPECT_EQ(cert.fingerprint->size(), 32u);
}

// A start before the epoch must be clamped to 0 rather than wrapping around in the unsigned
// millisecond field; the end time is read normally.
TEST(X509Extractor, ValidityBefore1970IsZeroNotWrapped) {
  auto finding = run(fixture("rsa_1960.der"));
  ASSERT_NE(finding, nullptr);
  EXPECT_EQ(certificate_of(finding).valid_from_unix_millis, 0u);
  EXPECT_EQ(certificate_of(finding).valid_to_unix_millis, 2019686400000u);
}

// Three PEM blocks give one `Multiple` finding, whose entries keep the blocks' file order and are
// each a `Certificate`.
TEST(X509Extractor, ThreePemBlocksGiveMultipleInOrder) {
  auto finding = run(fixture("three.pem"));
  ASSERT_NE(finding, nullptr);
  const auto* multiple = std::get_if<CryptographicMetadata::Multiple>(&finding->as_file_metadata()->value);
  ASSERT_NE(multiple, nullptr);
  ASSERT_EQ(multiple->value.size(), 3u);
  const char* names[] = {"one", "two", "three"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& cert = std::get<CryptographicMetadata::Certificate>(multiple->value[i].value).value;
    EXPECT_EQ(*cert.subject_cn->find("CommonName"), names[i]);
  }
}

TEST(X509Extractor, ItemsThatAreNotOneCertificate) {
  // The replacement has the same 11 characters as `CERTIFICATE`, so offsets stay put and the
  // search resumes just past each hit.
  std::string relabelled = fixture("rsa.pem");
  for (auto pos = relabelled.find("CERTIFICATE"); pos != std::string::npos;
       pos = relabelled.find("CERTIFICATE", pos + 1))
    relabelled.replace(pos, 11, "SOMETHING E");
  // The label is not looked at.
  EXPECT_NE(run(relabelled), nullptr);
  // A trailing byte, or a trust section, keeps the file from being one DER object.
  EXPECT_EQ(run(fixture("trusted_stray_byte.der")), nullptr);
  // A certificate followed by a trust section is left to the trusted-certificate extractor.
  EXPECT_EQ(run(fixture("trusted_trust_reject.pem")), nullptr);
  // Other DER objects.
  EXPECT_EQ(run(fixture("crl_no_next.der")), nullptr);
  EXPECT_EQ(run(fixture("p7_bundle.der")), nullptr);
  EXPECT_EQ(run(std::string("\x30\x03\x02\x01\x05", 5)), nullptr);
}

// `spki_oid_to_pubkey_algorithm` reads only when the bytes are exactly one certificate. Dropping
// the last byte or appending one must both give no answer.
TEST(X509Extractor, SpkiFallbackNeedsOneStrictCertificate) {
  const std::string ml = fixture("mldsa65.der");
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(ml.data()), ml.size());
  EXPECT_TRUE(X509MatchAndExtract::spki_oid_to_pubkey_algorithm(bytes).has_value());
  EXPECT_FALSE(X509MatchAndExtract::spki_oid_to_pubkey_algorithm(bytes.first(bytes.size() - 1)).has_value());
  const std::string extra = ml + "x";
  EXPECT_FALSE(X509MatchAndExtract::spki_oid_to_pubkey_algorithm(
                   ByteView(reinterpret_cast<const std::uint8_t*>(extra.data()), extra.size()))
                   .has_value());
}

// The strict readers of the three signed values: each takes the whole input
// and hands back the outer signatureAlgorithm; a byte more or less is a
// DER error at the place it shows.
TEST(StrictSignedValues, OuterAlgorithmOfTheWholeInputOnly) {
  using Decode = std::function<der::Result<der::AlgorithmIdentifier>(der::ByteView)>;
  // Adapts `decode_certificate` to the shared signature by returning the outer algorithm, checking
  // the parsed view on the way.
  const Decode certificate = [](der::ByteView b) -> der::Result<der::AlgorithmIdentifier> {
    auto view = cert_common::decode_certificate(b);
    if (!view) return std::unexpected(view.error());
    // The inner and outer algorithms of a well-formed certificate agree.
    EXPECT_EQ(view->tbs_signature_algorithm.algorithm, view->signature_algorithm.algorithm);
    // Holds for `rsa.der`, the only fixture this adapter is run on: it has extensions and no
    // unique identifiers.
    EXPECT_TRUE(view->has_extensions);
    EXPECT_FALSE(view->has_unique_ids);
    return view->signature_algorithm;
  };
  struct SignedCase {
    const char* file;
    Decode decode;
    const char* algorithm;
  };
  const SignedCase cases[] = {
      {"rsa.der", certificate, "1.2.840.113549.1.1.11"},
      {"crl_no_next.der", &cert_common::decode_certificate_list, "1.2.840.113549.1.1.11"},
      {"ec.csr.der", &cert_common::decode_certification_request, "1.2.840.10045.4.3.2"},
  };
  for (const SignedCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string der = fixture(c.file);
    const der::ByteView whole(reinterpret_cast<const std::uint8_t*>(der.data()), der.size());
    auto alg = c.decode(whole);
    ASSERT_TRUE(alg) << alg.error().text();
    EXPECT_EQ(alg->algorithm.to_dotted(), c.algorithm);

    // One extra zero byte must fail as `TrailingData` at the offset where the extra byte sits. For
    // an N-byte fixture that offset is N.
    const std::string longer = der + '\0';
    auto trailing = c.decode(der::ByteView(reinterpret_cast<const std::uint8_t*>(longer.data()), longer.size()));
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error(), (der::Error{der::ErrorKind::TrailingData, der.size()}));

    // One byte short makes the outer length claim more than is left, reported at offset 0 where
    // that outer header starts.
    auto cut = c.decode(whole.first(whole.size() - 1));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), (der::Error{der::ErrorKind::LengthExceedsInput, 0}));
  }
}

// The fixed pairing table agrees with the installed OpenSSL on every row
// it knows.
TEST(SignaturePairings, AgreeWithOpenSslWhereItKnowsThem) {
  const auto rows = cert_common::signature_pairings();
  int checked = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.oid));
    // Rows whose identifier the installed OpenSSL does not know, or knows without a digest-and-key
    // pairing, are skipped rather than failed.
    const int nid = OBJ_txt2nid(std::string(row.oid).c_str());
    int digest = 0, key = 0;
    if (nid == NID_undef || OBJ_find_sigid_algs(nid, &digest, &key) != 1) continue;
    ++checked;
    // Only SHA-256 and SHA-384 have their own digest values; OpenSSL's other digests, and pairings
    // with none, are expected as `Hidden`.
    const auto expected = digest == NID_sha256   ? cert_common::SignatureDigest::Sha256
                          : digest == NID_sha384 ? cert_common::SignatureDigest::Sha384
                                                 : cert_common::SignatureDigest::Hidden;
    EXPECT_EQ(row.digest, expected);
  }
  // Requiring at least 45 compared rows keeps the check from passing when OpenSSL knows almost
  // none of them.
  EXPECT_GE(checked, 45);
  // And no pairing the installed OpenSSL has is missing from the table.
  for (int nid = 1; nid < OBJ_new_nid(0); ++nid) {
    int digest = 0, key = 0;
    if (OBJ_find_sigid_algs(nid, &digest, &key) != 1) continue;
    const ASN1_OBJECT* object = OBJ_nid2obj(nid);
    ASSERT_NE(object, nullptr);
    // `signature_digest_of` takes the encoded identifier content without tag or length, and yields
    // a value only for identifiers in the table.
    EXPECT_TRUE(cert_common::signature_digest_of(OidContent(OBJ_get0_data(object), OBJ_length(object))))
        << OBJ_nid2sn(nid);
  }
}

// Lookup is by exact encoded content, not by prefix, and an identifier absent from the table gives
// `std::nullopt` rather than `Hidden`.
TEST(SignaturePairings, LookupByEncodedIdentifier) {
  // 1.2.840.10045.4.3.2 (whose prefix 1.2.840.10045.4 is in no row), 2.16.840.1.101.3.4.3.3 and 2.16.840.1.101.3.4.3.17.
  const std::uint8_t ecdsa_sha256[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};
  const std::uint8_t dsa_sha384[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, 0x03};
  const std::uint8_t ml_dsa_44[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, 0x11};
  EXPECT_EQ(cert_common::signature_digest_of(ecdsa_sha256), cert_common::SignatureDigest::Sha256);
  EXPECT_EQ(cert_common::signature_digest_of(dsa_sha384), std::nullopt);
  EXPECT_EQ(cert_common::signature_digest_of(ml_dsa_44), cert_common::SignatureDigest::Hidden);
  // The first six bytes of a listed identifier must not match anything.
  EXPECT_EQ(cert_common::signature_digest_of(std::span(ecdsa_sha256).first(6)), std::nullopt);

  // Every row, encoded by OpenSSL from its dotted text, is found with its own
  // digest: a mistyped or repeated identifier would hide a row.
  std::set<std::string_view> seen;
  for (const auto& row : cert_common::signature_pairings()) {
    SCOPED_TRACE(std::string(row.oid));
    EXPECT_TRUE(seen.insert(row.oid).second) << "listed twice";
    // `OBJ_txt2obj` with its last argument set to 1 accepts only numeric dotted text, so a row
    // cannot match by a short name. The `unique_ptr` frees the object.
    const std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(OBJ_txt2obj(std::string(row.oid).c_str(), 1),
                                                                           &ASN1_OBJECT_free);
    ASSERT_NE(object, nullptr);
    const OidContent content(OBJ_get0_data(object.get()), OBJ_length(object.get()));
    EXPECT_EQ(cert_common::signature_digest_of(content), row.digest);
  }
}

}  // namespace
