/*
 * Checks the JSON and text renderings of each file-finding variant against exact strings. Small
 * builders (rsa, sha, aes_cbc, map_of, certificate and the key helpers) make the values, and
 * expect_forms compares both forms and confirms that the JSON round-trips through the test oracle.
 * Further tests cover parsing and plain text of extended key usages, the escaping of hostile names
 * and serials, and the order of name-map entries in both forms. The last tests cover flatten over
 * nested Multiple findings, and the deep copying and equality of findings.
 */
#include "model/file_findings.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/json_oracle.hpp"

namespace {

using namespace quendrel::model;
using quendrel::common::to_json;
using quendrel::common::to_text;
using Alg = CryptographicAlgorithm;
using CM = CryptographicMetadata;

Alg rsa(std::uint32_t size) { return Alg::Rsa{size}; }
Alg sha(std::uint32_t size) { return Alg::Sha{size}; }
Alg aes_cbc(std::uint32_t size) { return Alg::Aes{size, AesMode::Cbc}; }

// Entries are applied in the given order with insert_or_assign, so a repeated key keeps the value
// given last; for example {{"C","x"},{"C","y"}} leaves C mapped to y.
TextMap map_of(std::vector<std::pair<std::string, std::string>> entries) {
  TextMap m;
  for (auto& [k, v] : entries) m.insert_or_assign(std::move(k), std::move(v));
  return m;
}

// fp defaults to absent. An absent fingerprint is left out of the JSON and shows as None in the
// text, while an empty one is kept, so public_key(1) and public_key(1, Bytes{}) compare unequal.
CM public_key(std::uint32_t bits, std::optional<Bytes> fp = std::nullopt) {
  return CM{CM::PublicKey{PublicKeyMetadata{rsa(bits), std::move(fp)}}};
}
// Builds an unencrypted RSA private key with no fingerprint, which renders as
// "encryption":"unencrypted" with no fingerprint member at all.
CM private_key(std::uint32_t bits) {
  return CM{CM::PrivateKey{
      PrivateKeyMetadata{rsa(bits), EncryptionMetadata{EncryptionMetadata::Unencrypted{}}, std::nullopt}}};
}

// Shared certificate whose fingerprint stays unset, which is why kCertJson has no fingerprint
// member while kCertText ends in fingerprint: None. Every test using kCertJson or kCertText
// depends on the exact values set here.
CertificateMetadata certificate() {
  CertificateMetadata c;
  c.subject_cn = map_of({{"CommonName", "leaf"}});
  c.issuer_cn = map_of({{"CommonName", "root"}});
  c.serial = "0x01";
  c.valid_from_unix_millis = 0;
  c.valid_to_unix_millis = 1000;
  c.signature_algorithm = sha(256);
  c.pubkey_algorithm = rsa(2048);
  return c;
}
// The JSON and text forms of certificate(), without the closing brace.
constexpr std::string_view kCertJson =
    R"({"subject_cn":{"CommonName":"leaf"},"issuer_cn":{"CommonName":"root"},"serial":"0x01",)"
    R"("valid_from_unix_millis":0,"valid_to_unix_millis":1000,"signature_algorithm":{"sha":{"size":256}},)"
    R"("pubkey_algorithm":{"rsa":{"size":2048}})";
constexpr std::string_view kCertText =
    R"(CertificateMetadata { subject_cn: Some({"CommonName": "leaf"}), issuer_cn: Some({"CommonName": "root"}), )"
    R"(serial: "0x01", valid_from_unix_millis: 0, valid_to_unix_millis: 1000, signature_algorithm: Sha { size: 256 }, )"
    R"(pubkey_algorithm: Rsa { size: 2048 }, fingerprint: None })";

// Checks three things for one value: the JSON equals json byte for byte, that same JSON parses and
// round-trips through the test oracle, and the text form equals text.
template <class T> void expect_forms(const T& value, std::string_view json, std::string_view text) {
  const std::string j = to_json(value);
  EXPECT_EQ(j, json);
  EXPECT_TRUE(test_support::json_round_trips(j));
  EXPECT_EQ(to_text(value), text);
}

TEST(FileFindings, WorkedExampleByteForByte) {
  // The bare record renders without a wrapper, while wrapping it in CM adds an outer object keyed
  // by the variant's snake_case name in JSON and PublicKey(...) around it in text.
  PublicKeyMetadata pk{rsa(2048), std::nullopt};
  EXPECT_EQ(to_json(pk), R"({"algorithm":{"rsa":{"size":2048}}})");
  expect_forms(CM{CM::PublicKey{pk}}, R"({"public_key":{"algorithm":{"rsa":{"size":2048}}}})",
               "PublicKey(PublicKeyMetadata { algorithm: Rsa { size: 2048 }, fingerprint: None })");
  // Setting the fingerprint adds it after algorithm, as a JSON array of numbers and as Some([1,
  // 2]) in text.
  pk.fingerprint = Bytes{1, 2};
  expect_forms(pk, R"({"algorithm":{"rsa":{"size":2048}},"fingerprint":[1,2]})",
               "PublicKeyMetadata { algorithm: Rsa { size: 2048 }, fingerprint: Some([1, 2]) }");
}

TEST(FileFindings, KeyRecordsAndEncryption) {
  struct Case {
    CM finding;
    std::string json;
    std::string text;
  };
  // Covers unit encryption, rendered as the bare string "unencrypted", and Encrypted carrying an
  // algorithm, rendered as a nested object. A Hidden algorithm likewise renders as the bare string
  // "hidden".
  const Case cases[] = {
      {CM{CM::SymmetricKey{
           SymmetricKeyMetadata{aes_cbc(128), EncryptionMetadata{EncryptionMetadata::Unencrypted{}}, std::nullopt}}},
       R"({"symmetric_key":{"algorithm":{"aes":{"size":128,"mode":"Cbc"}},"encryption":"unencrypted"}})",
       "SymmetricKey(SymmetricKeyMetadata { algorithm: Aes { size: 128, mode: Some(Cbc) }, encryption: Unencrypted, "
       "fingerprint: None })"},
      // A present but empty fingerprint is kept, as [] and Some([]).
      {CM{CM::SymmetricKey{
           SymmetricKeyMetadata{Alg::Hidden{}, EncryptionMetadata{EncryptionMetadata::Unencrypted{}}, Bytes{}}}},
       R"({"symmetric_key":{"algorithm":"hidden","encryption":"unencrypted","fingerprint":[]}})",
       "SymmetricKey(SymmetricKeyMetadata { algorithm: Hidden, encryption: Unencrypted, fingerprint: Some([]) })"},
      {CM{CM::PrivateKey{PrivateKeyMetadata{rsa(4096), EncryptionMetadata{EncryptionMetadata::Encrypted{aes_cbc(256)}},
                                            Bytes{0, 255}}}},
       R"({"private_key":{"algorithm":{"rsa":{"size":4096}},"encryption":{"encrypted":{"algorithm":{"aes":{"size":256,"mode":"Cbc"}}}},"fingerprint":[0,255]}})",
       "PrivateKey(PrivateKeyMetadata { algorithm: Rsa { size: 4096 }, encryption: Encrypted { algorithm: Aes { size: "
       "256, mode: Some(Cbc) } }, fingerprint: Some([0, 255]) })"},
      {private_key(2048), R"({"private_key":{"algorithm":{"rsa":{"size":2048}},"encryption":"unencrypted"}})",
       "PrivateKey(PrivateKeyMetadata { algorithm: Rsa { size: 2048 }, encryption: Unencrypted, fingerprint: None })"},
  };
  for (const auto& c : cases) expect_forms(c.finding, c.json, c.text);
}

TEST(FileFindings, Certificates) {
  CertificateMetadata plain = certificate();
  // kCertJson leaves the certificate object open, so the first appended brace closes it and the
  // second closes the "certificate" wrapper.
  expect_forms(CM{CM::Certificate{plain}}, "{\"certificate\":" + std::string(kCertJson) + "}}",
               "Certificate(" + std::string(kCertText) + ")");

  // Absent names are null, empty ones {}; the largest u64 survives; the
  // fingerprint comes last.
  CertificateMetadata c = certificate();
  // An absent subject must render as null here, unlike an absent fingerprint, which is left out.
  c.subject_cn = std::nullopt;
  c.issuer_cn = TextMap{};
  // The largest 64-bit value must come out as the exact integer 18446744073709551615, so it may
  // not lose precision on the way to the JSON.
  c.valid_to_unix_millis = std::numeric_limits<std::uint64_t>::max();
  c.fingerprint = Bytes{0xAB};
  expect_forms(
      c,
      R"({"subject_cn":null,"issuer_cn":{},"serial":"0x01","valid_from_unix_millis":0,)"
      R"("valid_to_unix_millis":18446744073709551615,"signature_algorithm":{"sha":{"size":256}},)"
      R"("pubkey_algorithm":{"rsa":{"size":2048}},"fingerprint":[171]})",
      R"(CertificateMetadata { subject_cn: None, issuer_cn: Some({}), serial: "0x01", valid_from_unix_millis: 0, )"
      R"(valid_to_unix_millis: 18446744073709551615, signature_algorithm: Sha { size: 256 }, )"
      R"(pubkey_algorithm: Rsa { size: 2048 }, fingerprint: Some([171]) })");

  // A CSR with no subject renders that subject as null, Unknown becomes the string "unknown", and
  // Other keeps its zero size and writes its absent curve as null.
  CertificateSigningRequest csr{std::nullopt, Alg::Unknown{}, Alg::Other{0, "1.2.3.4", std::nullopt}};
  expect_forms(
      CM{CM::CertificateSigningRequest{csr}},
      R"({"certificate_signing_request":{"subject_cn":null,"signature_algorithm":"unknown",)"
      R"("pubkey_algorithm":{"other":{"size":0,"name":"1.2.3.4","curve":null}}}})",
      R"(CertificateSigningRequest(CertificateSigningRequest { subject_cn: None, signature_algorithm: Unknown, )"
      R"(pubkey_algorithm: Other { size: 0, name: "1.2.3.4", curve: None } }))");
}

TEST(FileFindings, NameMapsListEntriesAlikeInBothForms) {
  CertificateMetadata c = certificate();
  // Two entries are used so the test can compare their order across the JSON and text forms.
  c.subject_cn = map_of({{"CommonName", "a"}, {"OrganizationName", "b"}});
  const std::string json = to_json(c);
  EXPECT_TRUE(test_support::json_round_trips(json));
  // The JSON is parsed with the oracle and the key order of subject_cn is recorded, whatever order
  // the map yields.
  std::vector<std::string> json_keys;
  for (const auto& [name, value] : test_support::json_members(json))
    if (name == "subject_cn")
      for (const auto& [k, v] : test_support::json_members(value)) json_keys.push_back(k);
  EXPECT_EQ(std::set<std::string>(json_keys.begin(), json_keys.end()),
            (std::set<std::string>{"CommonName", "OrganizationName"}));
  const std::string text = to_text(c);
  // The text must list the keys in the same order as the JSON, so the assertion holds for any map
  // iteration order as long as both forms agree.
  const std::string first = "subject_cn: Some({\"" + json_keys[0] + "\": ";
  const std::string second = "\"" + json_keys[1] + "\": ";
  ASSERT_NE(text.find(first), std::string::npos) << text;
  EXPECT_LT(text.find(first), text.find(second));
}

TEST(FileFindings, HostileTextsAreEscapedAndNeverRaw) {
  CertificateMetadata c = certificate();
  // Invalid UTF-8 and control characters in names and serials.
  c.subject_cn = map_of({{"Common\xFFName", "a\"b\\c\n\x1B\xC3"}});
  // The explicit length 4 keeps the embedded NUL and the DEL byte in the string instead of ending
  // it at the NUL.
  c.serial = std::string("0x\0\x7F", 4);
  const std::string json = to_json(c);
  EXPECT_TRUE(test_support::json_round_trips(json));
  EXPECT_NE(json.find("{\"Common\xEF\xBF\xBDName\":\"a\\\"b\\\\c\\n\\u001b\xEF\xBF\xBD\"}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"serial\":\"0x\\u0000\x7F\""), std::string::npos) << json;
  const std::string text = to_text(c);
  EXPECT_NE(text.find(R"(serial: "0x\0\u{7f}")"), std::string::npos) << text;
  // The embedded newline must come out escaped, so no raw newline appears in the text.
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(FileFindings, TrustedCertificatesAndUsages) {
  // With no extended usage, the field renders as null in JSON and None in text.
  TrustedCertificateMetadata t{certificate(), std::nullopt};
  expect_forms(CM{CM::TrustedCertificate{t}},
               "{\"trusted_certificate\":{\"certificate\":" + std::string(kCertJson) + "},\"extended_usage\":null}}",
               "TrustedCertificate(TrustedCertificateMetadata { certificate: " + std::string(kCertText) +
                   ", extended_usage: None })");

  // Here allowed_usages is absent and rendered as null. Named usages render as snake_case strings,
  // and Unknown as an object carrying its text.
  t.extended_usage = ExtendedUsage{std::nullopt, std::vector<ExtendedKeyUsage>{{ExtendedKeyUsage::ServerAuth{}},
                                                                               {ExtendedKeyUsage::Unknown{"1.2.3"}}}};
  expect_forms(*t.extended_usage, R"({"allowed_usages":null,"rejected_usages":["server_auth",{"unknown":"1.2.3"}]})",
               R"(ExtendedUsage { allowed_usages: None, rejected_usages: Some([ServerAuth, Unknown("1.2.3")]) })");

  // Empty lists stay distinct from absent ones, rendering as [] and Some([]) rather than null and
  // None.
  t.extended_usage = ExtendedUsage{std::vector<ExtendedKeyUsage>{}, std::vector<ExtendedKeyUsage>{}};
  expect_forms(*t.extended_usage, R"({"allowed_usages":[],"rejected_usages":[]})",
               "ExtendedUsage { allowed_usages: Some([]), rejected_usages: Some([]) }");

  struct Case {
    ExtendedKeyUsage usage;
    const char* json;
    const char* text;
  };
  // Each ExtendedKeyUsage variant alone, including Unknown with empty text, which still renders as
  // an object rather than a bare string.
  const Case usages[] = {
      {{ExtendedKeyUsage::ServerAuth{}}, R"("server_auth")", "ServerAuth"},
      {{ExtendedKeyUsage::ClientAuth{}}, R"("client_auth")", "ClientAuth"},
      {{ExtendedKeyUsage::CodeSigning{}}, R"("code_signing")", "CodeSigning"},
      {{ExtendedKeyUsage::EmailProtection{}}, R"("email_protection")", "EmailProtection"},
      {{ExtendedKeyUsage::TimeStamping{}}, R"("time_stamping")", "TimeStamping"},
      {{ExtendedKeyUsage::OcspSigning{}}, R"("ocsp_signing")", "OcspSigning"},
      {{ExtendedKeyUsage::Unknown{""}}, R"({"unknown":""})", R"(Unknown(""))"},
  };
  for (const auto& c : usages) expect_forms(c.usage, c.json, c.text);
}

TEST(FileFindings, ExtendedKeyUsageParse) {
  // Every accepted spelling maps to its variant; the bare word "unknown" yields Unknown with empty
  // text.
  const std::pair<const char*, ExtendedKeyUsage> accepted[] = {
      {"server_auth", {ExtendedKeyUsage::ServerAuth{}}},
      {"client_auth", {ExtendedKeyUsage::ClientAuth{}}},
      {"code_signing", {ExtendedKeyUsage::CodeSigning{}}},
      {"email_protection", {ExtendedKeyUsage::EmailProtection{}}},
      {"time_stamping", {ExtendedKeyUsage::TimeStamping{}}},
      {"ocsp_signing", {ExtendedKeyUsage::OcspSigning{}}},
      {"unknown", {ExtendedKeyUsage::Unknown{""}}},
  };
  for (const auto& [text, usage] : accepted) {
    auto parsed = ExtendedKeyUsage::from_str(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, usage) << text;
    // try_from must agree with from_str on every input, whether accepted or rejected.
    EXPECT_EQ(ExtendedKeyUsage::try_from(text), parsed) << text;
  }
  // Matching is exact: changed case, surrounding spaces, camel-case names, the empty string and
  // the "unknown:" prefix that to_string emits are all refused.
  const char* rejected[] = {"Server_auth",  "SERVER_AUTH",  "server_Auth", "",           "unknown:1.2.3", "unknown:",
                            " server_auth", "server_auth ", "Unknown",     "serverAuth", "ServerAuth"};
  for (const char* text : rejected) {
    EXPECT_FALSE(ExtendedKeyUsage::from_str(text).has_value()) << text;
    EXPECT_FALSE(ExtendedKeyUsage::try_from(text).has_value()) << text;
  }
  // A NUL inside the text is not a terminator.
  EXPECT_FALSE(ExtendedKeyUsage::from_str(std::string_view("server_auth\0", 12)).has_value());
}

TEST(FileFindings, ExtendedKeyUsagePlainText) {
  // to_string of Unknown adds an "unknown:" prefix before its text, so Unknown{"1.2.3"} gives
  // "unknown:1.2.3". Since from_str refuses that form, Unknown does not round-trip, and the loop
  // below covers only the named usages.
  EXPECT_EQ(ExtendedKeyUsage{ExtendedKeyUsage::Unknown{"1.2.3"}}.to_string(), "unknown:1.2.3");
  EXPECT_EQ(ExtendedKeyUsage{ExtendedKeyUsage::Unknown{""}}.to_string(), "unknown:");
  EXPECT_EQ(ExtendedKeyUsage{ExtendedKeyUsage::OcspSigning{}}.to_string(), "ocsp_signing");
  // The named usages come back from their plain text.
  for (const ExtendedKeyUsage& u :
       {ExtendedKeyUsage{ExtendedKeyUsage::ServerAuth{}}, ExtendedKeyUsage{ExtendedKeyUsage::ClientAuth{}},
        ExtendedKeyUsage{ExtendedKeyUsage::CodeSigning{}}, ExtendedKeyUsage{ExtendedKeyUsage::EmailProtection{}},
        ExtendedKeyUsage{ExtendedKeyUsage::TimeStamping{}}, ExtendedKeyUsage{ExtendedKeyUsage::OcspSigning{}}}) {
    EXPECT_EQ(ExtendedKeyUsage::from_str(u.to_string()), u) << u.to_string();
  }
}

TEST(FileFindings, RevocationLists) {
  // Absent issuer and next update render as null and None, and an empty revoked list as [] in both
  // forms.
  CertificateRevocationList crl{std::nullopt, std::nullopt, "Jan  1 00:00:00 2024 GMT", sha(1), {}};
  expect_forms(
      CM{CM::CertificateRevocationList{crl}},
      R"({"certificate_revocation_list":{"issuer_cn":null,"next_update":null,)"
      R"("last_update":"Jan  1 00:00:00 2024 GMT","signature_algorithm":{"sha":{"size":1}},"revoked_certificates":[]}})",
      R"(CertificateRevocationList(CertificateRevocationList { issuer_cn: None, next_update: None, )"
      R"(last_update: "Jan  1 00:00:00 2024 GMT", signature_algorithm: Sha { size: 1 }, revoked_certificates: [] }))");
  crl.issuer_cn = map_of({{"CommonName", "ca"}});
  crl.next_update = "n";
  // Revoked entries keep their given order, and each renders as an object of serial and
  // revoked_at.
  crl.revoked_certificates = {{"0x0A", "r1"}, {"0x0B", "r2"}};
  expect_forms(
      crl,
      R"({"issuer_cn":{"CommonName":"ca"},"next_update":"n","last_update":"Jan  1 00:00:00 2024 GMT",)"
      R"("signature_algorithm":{"sha":{"size":1}},"revoked_certificates":[{"serial":"0x0A","revoked_at":"r1"},)"
      R"({"serial":"0x0B","revoked_at":"r2"}]})",
      R"(CertificateRevocationList { issuer_cn: Some({"CommonName": "ca"}), next_update: Some("n"), )"
      R"(last_update: "Jan  1 00:00:00 2024 GMT", signature_algorithm: Sha { size: 1 }, revoked_certificates: )"
      R"([RevokedCertificate { serial: "0x0A", revoked_at: "r1" }, RevokedCertificate { serial: "0x0B", revoked_at: "r2" }] })");
}

TEST(FileFindings, Pkcs12AndParameters) {
  struct Case {
    CM finding;
    std::string json;
    std::string text;
  };
  // Covers Pkcs12 with and without MAC data, and Diffie-Hellman parameters with absent and present
  // q and with empty p and g. Covers each elliptic-curve form: a named enum curve, an Other curve
  // by name, and the implicit and specified curves as bare strings.
  const Case cases[] = {
      {CM{CM::Pkcs12{Pkcs12Metadata{false, std::nullopt}}}, R"({"pkcs12":{"encrypted":false,"mac_data":null}})",
       "Pkcs12(Pkcs12Metadata { encrypted: false, mac_data: None })"},
      {CM{CM::Pkcs12{Pkcs12Metadata{true, Pkcs12MacMetadata{sha(256), Bytes{0, 255}}}}},
       R"({"pkcs12":{"encrypted":true,"mac_data":{"algorith":{"sha":{"size":256}},"digest":[0,255]}}})",
       "Pkcs12(Pkcs12Metadata { encrypted: true, mac_data: Some(Pkcs12MacMetadata { algorith: Sha { size: 256 }, "
       "digest: [0, 255] }) })"},
      {CM{CM::Parameters{ParametersMetadata{
           ParametersMetadata::DiffieHellman{DiffieHellmanParamsMetadata{{0xFF, 0x01}, {2}, std::nullopt}}}}},
       R"({"parameters":{"diffie_hellman":{"p":[255,1],"g":[2],"q":null}}})",
       "Parameters(DiffieHellman(DiffieHellmanParamsMetadata { p: [255, 1], g: [2], q: None }))"},
      {CM{CM::Parameters{
           ParametersMetadata{ParametersMetadata::DiffieHellman{DiffieHellmanParamsMetadata{{}, {}, Bytes{7}}}}}},
       R"({"parameters":{"diffie_hellman":{"p":[],"g":[],"q":[7]}}})",
       "Parameters(DiffieHellman(DiffieHellmanParamsMetadata { p: [], g: [], q: Some([7]) }))"},
      {CM{CM::Parameters{ParametersMetadata{ParametersMetadata::EllipticCurve{
           EllipticCurveParamsMetadata{EllipticCurveParamsMetadata::NamedCurve{Curve(Curve::P256)}}}}}},
       R"({"parameters":{"elliptic_curve":{"named_curve":"p256"}}})", "Parameters(EllipticCurve(NamedCurve(P256)))"},
      {CM{CM::Parameters{ParametersMetadata{ParametersMetadata::EllipticCurve{
           EllipticCurveParamsMetadata{EllipticCurveParamsMetadata::NamedCurve{Curve::other("prime256v1")}}}}}},
       R"({"parameters":{"elliptic_curve":{"named_curve":{"other":"prime256v1"}}}})",
       R"(Parameters(EllipticCurve(NamedCurve(Other("prime256v1")))))"},
      {CM{CM::Parameters{ParametersMetadata{ParametersMetadata::EllipticCurve{
           EllipticCurveParamsMetadata{EllipticCurveParamsMetadata::ImplicitCurve{}}}}}},
       R"({"parameters":{"elliptic_curve":"implicit_curve"}})", "Parameters(EllipticCurve(ImplicitCurve))"},
      {CM{CM::Parameters{ParametersMetadata{ParametersMetadata::EllipticCurve{
           EllipticCurveParamsMetadata{EllipticCurveParamsMetadata::SpecifiedCurve{}}}}}},
       R"({"parameters":{"elliptic_curve":"specified_curve"}})", "Parameters(EllipticCurve(SpecifiedCurve))"},
  };
  for (const auto& c : cases) expect_forms(c.finding, c.json, c.text);
}

TEST(FileFindings, MultipleKeepsItemsAndOrder) {
  // Multiple keeps its items in the given order, rendering them as a JSON array and as
  // Multiple([...]) in text.
  CM both{CM::Multiple{{public_key(2048), private_key(1024)}}};
  expect_forms(
      both,
      R"({"multiple":[{"public_key":{"algorithm":{"rsa":{"size":2048}}}},)"
      R"({"private_key":{"algorithm":{"rsa":{"size":1024}},"encryption":"unencrypted"}}]})",
      "Multiple([PublicKey(PublicKeyMetadata { algorithm: Rsa { size: 2048 }, fingerprint: None }), "
      "PrivateKey(PrivateKeyMetadata { algorithm: Rsa { size: 1024 }, encryption: Unencrypted, fingerprint: None "
      "})])");
  // An empty Multiple is kept as [] rather than dropped.
  expect_forms(CM{CM::Multiple{}}, R"({"multiple":[]})", "Multiple([])");
  // Rendering does not collapse nesting; only flatten removes it.
  CM nested{CM::Multiple{{CM{CM::Multiple{{public_key(1)}}}}}};
  expect_forms(
      nested, R"({"multiple":[{"multiple":[{"public_key":{"algorithm":{"rsa":{"size":1}}}}]}]})",
      "Multiple([Multiple([PublicKey(PublicKeyMetadata { algorithm: Rsa { size: 1 }, fingerprint: None })])])");
}

TEST(FileFindings, Flatten) {
  CM cert{CM::Certificate{certificate()}};
  // A finding that is not Multiple flattens to one reference to itself, not a copy, as the address
  // check shows.
  auto alone = cert.flatten();
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(&alone[0].get(), &cert);

  EXPECT_TRUE(CM{CM::Multiple{}}.flatten().empty());

  // [a, [b, c], [], [[d]]] flattens to a, b, c, d: the items themselves, in order.
  CM m{CM::Multiple{{public_key(1), CM{CM::Multiple{{public_key(2), public_key(3)}}}, CM{CM::Multiple{}},
                     CM{CM::Multiple{{CM{CM::Multiple{{public_key(4)}}}}}}}}};
  // References into the nested storage let each flattened result be checked by address.
  const auto& items = std::get<CM::Multiple>(m.value).value;
  const auto& inner = std::get<CM::Multiple>(items[1].value).value;
  const auto& deep = std::get<CM::Multiple>(std::get<CM::Multiple>(items[3].value).value[0].value).value;
  // flatten returns references to the leaf findings in item order, descending into nested
  // Multiples and skipping empty ones, so a, b, c and d give four results.
  auto flat = m.flatten();
  ASSERT_EQ(flat.size(), 4u);
  EXPECT_EQ(&flat[0].get(), &items[0]);
  EXPECT_EQ(&flat[1].get(), &inner[0]);
  EXPECT_EQ(&flat[2].get(), &inner[1]);
  EXPECT_EQ(&flat[3].get(), &deep[0]);
  for (const auto& f : flat) EXPECT_FALSE(std::holds_alternative<CM::Multiple>(f.get().value));
}

TEST(FileFindings, CopiesAreDeepAndIndependent) {
  CertificateMetadata c = certificate();
  CM original{CM::Multiple{{CM{CM::Certificate{c}}, public_key(2048, Bytes{1})}}};
  // Copying a Multiple copies the nested certificate too, so changing the copy's subject name
  // leaves the original still equal to c.
  CM copy = original;
  EXPECT_EQ(copy, original);
  auto& copied_cert = std::get<CM::Certificate>(std::get<CM::Multiple>(copy.value).value[0].value).value;
  // subject_cn is optional, and certificate() sets it, so the dereference is valid here.
  copied_cert.subject_cn->insert_or_assign("CommonName", "changed");
  EXPECT_NE(copy, original);
  EXPECT_EQ(std::get<CM::Certificate>(std::get<CM::Multiple>(original.value).value[0].value).value, c);

  // Maps compare as sets of entries.
  CertificateMetadata a = certificate(), b = certificate();
  // The two maps get the same entries in opposite insertion order.
  a.subject_cn = map_of({{"C", "x"}, {"O", "y"}});
  b.subject_cn = map_of({{"O", "y"}, {"C", "x"}});
  EXPECT_EQ(a, b);
  // A left-out fingerprint and an empty one differ.
  EXPECT_NE(public_key(1), public_key(1, Bytes{}));
}

}  // namespace
