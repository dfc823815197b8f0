// Included first on purpose: this header must stand on its own.
#include "model/container_findings.hpp"
#include "model/file_findings.hpp"

#include <gtest/gtest.h>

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

template <class T> void expect_forms(const T& value, std::string_view json, std::string_view text) {
  const std::string j = to_json(value);
  EXPECT_EQ(j, json);
  EXPECT_TRUE(test_support::json_round_trips(j));
  EXPECT_EQ(to_text(value), text);
}

std::vector<std::string> member_names(const std::string& json_object) {
  std::vector<std::string> names;
  for (const auto& [k, v] : test_support::json_members(json_object)) names.push_back(k);
  return names;
}

Pkcs7SignerInfoMetadata signer(Pkcs7SignerIdentifieroMetadata sid) {
  return Pkcs7SignerInfoMetadata{1,           Alg::Sha{256}, std::move(sid), Alg::Rsa{2048},
                                 Bytes{9, 8}, std::nullopt,  std::nullopt};
}

TEST(ContainerFindings, SignedDataWithoutCertificatesOrCrls) {
  Pkcs7SignedDataMetadata sd{1,
                             "1.2.840.113549.1.7.1",
                             {Alg::Sha{256}},
                             {signer({Pkcs7SignerIdentifieroMetadata::SubjectKeyIdentifier{Bytes{1, 2}}})},
                             std::nullopt,
                             std::nullopt};
  expect_forms(
      CM{CM::Pkcs7{Pkcs7Metadata{Pkcs7Metadata::SignedData{sd}}}},
      R"({"pkcs7":{"signed_data":{"version":1,"encapsulated_content_type":"1.2.840.113549.1.7.1",)"
      R"("digest_algorithms":[{"sha":{"size":256}}],"signer_info":[{"version":1,"digest_alg":{"sha":{"size":256}},)"
      R"("sid":{"subject_key_identifier":{"id":[1,2]}},"signature_alg":{"rsa":{"size":2048}},"signature":[9,8],)"
      R"("signed_attributes":null,"unsigned_attributes":null}],"certificates":null,"crls":null}}})",
      R"(Pkcs7(SignedData(Pkcs7SignedDataMetadata { version: 1, encapsulated_content_type: "1.2.840.113549.1.7.1", )"
      R"(digest_algorithms: [Sha { size: 256 }], signer_info: [Pkcs7SignerInfoMetadata { version: 1, )"
      R"(digest_alg: Sha { size: 256 }, sid: SubjectKeyIdentifier { id: [1, 2] }, signature_alg: Rsa { size: 2048 }, )"
      R"(signature: [9, 8], signed_attributes: None, unsigned_attributes: None }], certificates: None, crls: None })))");
}

TEST(ContainerFindings, SignedDataWithSetsAndAttributes) {
  Pkcs7SignerInfoMetadata s =
      signer({Pkcs7SignerIdentifieroMetadata::IssuerAndSerialNumber{{"CN=root", "O=x,y"}, Bytes{2, 1, 5}}});
  s.signed_attributes = std::vector<Pkcs7Attribute>{{"1.2.840.113549.1.9.3", {"a", "b"}}};
  s.unsigned_attributes = std::vector<Pkcs7Attribute>{};
  expect_forms(
      s,
      R"({"version":1,"digest_alg":{"sha":{"size":256}},"sid":{"issuer_and_serial_number":{"name":["CN=root","O=x,y"],)"
      R"("serial_number":[2,1,5]}},"signature_alg":{"rsa":{"size":2048}},"signature":[9,8],)"
      R"("signed_attributes":[{"attribute_type":"1.2.840.113549.1.9.3","values":["a","b"]}],"unsigned_attributes":[]})",
      R"(Pkcs7SignerInfoMetadata { version: 1, digest_alg: Sha { size: 256 }, sid: IssuerAndSerialNumber { )"
      R"(name: ["CN=root", "O=x,y"], serial_number: [2, 1, 5] }, signature_alg: Rsa { size: 2048 }, signature: [9, 8], )"
      R"(signed_attributes: Some([Pkcs7Attribute { attribute_type: "1.2.840.113549.1.9.3", values: ["a", "b"] }]), )"
      R"(unsigned_attributes: Some([]) })");

  // Present but empty sets are [] / Some([]); carried records keep their own
  // rules (a certificate without fingerprint leaves it out).
  CertificateMetadata cert;
  cert.serial = "0x01";
  CertificateRevocationList crl{std::nullopt, std::nullopt, "t", Alg::Unknown{}, {}};
  Pkcs7SignedDataMetadata sd{
      3, "", {}, {}, std::vector<CertificateMetadata>{cert}, std::vector<CertificateRevocationList>{crl}};
  expect_forms(
      sd,
      R"({"version":3,"encapsulated_content_type":"","digest_algorithms":[],"signer_info":[],)"
      R"("certificates":[{"subject_cn":null,"issuer_cn":null,"serial":"0x01","valid_from_unix_millis":0,)"
      R"("valid_to_unix_millis":0,"signature_algorithm":"unknown","pubkey_algorithm":"unknown"}],)"
      R"("crls":[{"issuer_cn":null,"next_update":null,"last_update":"t","signature_algorithm":"unknown",)"
      R"("revoked_certificates":[]}]})",
      R"(Pkcs7SignedDataMetadata { version: 3, encapsulated_content_type: "", digest_algorithms: [], signer_info: [], )"
      R"(certificates: Some([CertificateMetadata { subject_cn: None, issuer_cn: None, serial: "0x01", )"
      R"(valid_from_unix_millis: 0, valid_to_unix_millis: 0, signature_algorithm: Unknown, pubkey_algorithm: Unknown, )"
      R"(fingerprint: None }]), crls: Some([CertificateRevocationList { issuer_cn: None, next_update: None, )"
      R"(last_update: "t", signature_algorithm: Unknown, revoked_certificates: [] }]) })");
}

TEST(ContainerFindings, VersionOnlyContentTypes) {
  struct Case {
    Pkcs7Metadata p;
    const char* json;
    const char* text;
  };
  const Case cases[] = {
      {{Pkcs7Metadata::Data{{1}}},
       R"({"pkcs7":{"data":{"version":1}}})",
       "Pkcs7(Data(Pkcs7DataMetadata { version: 1 }))"},
      {{Pkcs7Metadata::EnvelopedData{{2}}},
       R"({"pkcs7":{"enveloped_data":{"version":2}}})",
       "Pkcs7(EnvelopedData(Pkcs7EnvelopedDataMetadata { version: 2 }))"},
      {{Pkcs7Metadata::SignedAndEnvelopedData{{0}}},
       R"({"pkcs7":{"signed_and_enveloped_data":{"version":0}}})",
       "Pkcs7(SignedAndEnvelopedData(Pkcs7SignedAndEnvelopedDataMetadata { version: 0 }))"},
      {{Pkcs7Metadata::DigestedData{{4294967295u}}},
       R"({"pkcs7":{"digested_data":{"version":4294967295}}})",
       "Pkcs7(DigestedData(Pkcs7DigestedDataMetadata { version: 4294967295 }))"},
      {{Pkcs7Metadata::EncryptedData{{5}}},
       R"({"pkcs7":{"encrypted_data":{"version":5}}})",
       "Pkcs7(EncryptedData(Pkcs7EncryptedDataMetadata { version: 5 }))"},
      {{Pkcs7Metadata::DataWithAttributes{{6}}},
       R"({"pkcs7":{"data_with_attributes":{"version":6}}})",
       "Pkcs7(DataWithAttributes(Pkcs7DataWithAttributesMetadata { version: 6 }))"},
      {{Pkcs7Metadata::EncryptedPrivateKeyInfo{{7}}},
       R"({"pkcs7":{"encrypted_private_key_info":{"version":7}}})",
       "Pkcs7(EncryptedPrivateKeyInfo(Pkcs7EncryptedPrivateKeyInfoMetadata { version: 7 }))"},
  };
  for (const auto& c : cases) expect_forms(CM{CM::Pkcs7{c.p}}, c.json, c.text);
}

constexpr std::string_view kJwsAlgOnly =
    R"({"algorithm":"HS256","jwk":null,"content_type":null,"token_type":null,"url":null,"jwk_set_url":null,)"
    R"("key_id":null,"critical":null,"x509_url":null,"nonce":null,"x509_certificate_chain":null,)"
    R"("x509_certificate_sha1_thumbprint":null,"x509_certificate_sha256_thumbprint":null})";

TEST(ContainerFindings, JwsHeaderWithOnlyAlgorithm) {
  JwsHeaderMetadata h;
  h.algorithm = "HS256";
  expect_forms(
      h, kJwsAlgOnly,
      R"(JwsHeaderMetadata { algorithm: Some("HS256"), jwk: None, content_type: None, token_type: None, url: None, )"
      R"(jwk_set_url: None, key_id: None, critical: None, x509_url: None, nonce: None, x509_certificate_chain: None, )"
      R"(x509_certificate_sha1_thumbprint: None, x509_certificate_sha256_thumbprint: None })");
}

TEST(ContainerFindings, JweHeaderMembersInOrder) {
  JweHeaderMetadata h;
  const std::string json = to_json(h);
  EXPECT_TRUE(test_support::json_round_trips(json));
  const std::vector<std::string> expected = {"algorithm",
                                             "jwk",
                                             "content_type",
                                             "subject",
                                             "token_type",
                                             "url",
                                             "jwk_set_url",
                                             "key_id",
                                             "critical",
                                             "agreement_partyuinfo",
                                             "agreement_partyvinfo",
                                             "audience",
                                             "compression",
                                             "issuer",
                                             "content_encryption",
                                             "x509_url",
                                             "nonce",
                                             "x509_certificate_chain",
                                             "x509_certificate_sha1_thumbprint",
                                             "x509_certificate_sha256_thumbprint"};
  EXPECT_EQ(member_names(json), expected);
  for (const auto& [k, v] : test_support::json_members(json)) EXPECT_EQ(v, "null") << k;

  h.subject = "s";
  h.critical = std::vector<std::string>{};
  h.agreement_partyuinfo = Bytes{};
  h.x509_certificate_chain = std::vector<Bytes>{{48, 130}, {}};
  const std::string filled = to_json(h);
  EXPECT_TRUE(test_support::json_round_trips(filled));
  EXPECT_NE(filled.find(R"("content_type":null,"subject":"s","token_type":null)"), std::string::npos) << filled;
  EXPECT_NE(filled.find(R"("critical":[],"agreement_partyuinfo":[],"agreement_partyvinfo":null)"), std::string::npos);
  EXPECT_NE(filled.find(R"("x509_certificate_chain":[[48,130],[]])"), std::string::npos);
  const std::string text = to_text(h);
  EXPECT_NE(text.find("x509_certificate_chain: Some([[48, 130], []])"), std::string::npos) << text;
}

TEST(ContainerFindings, JwtFindingsAndEmbeddedKey) {
  JwsHeaderMetadata h;
  h.algorithm = "HS256";
  expect_forms(CM{CM::Jwt{JwtMetadata{JwtHeader{JwtHeader::JwsHeader{h}}, Bytes{97, 98}}}},
               "{\"jwt\":{\"header\":{\"jws_header\":" + std::string(kJwsAlgOnly) + "},\"signature\":[97,98]}}",
               "Jwt(JwtMetadata { header: JwsHeader(JwsHeaderMetadata { algorithm: Some(\"HS256\"), jwk: None, "
               "content_type: None, token_type: None, url: None, jwk_set_url: None, key_id: None, critical: None, "
               "x509_url: None, nonce: None, x509_certificate_chain: None, x509_certificate_sha1_thumbprint: None, "
               "x509_certificate_sha256_thumbprint: None }), signature: [97, 98] })");

  struct Case {
    JwtHeader header;
    const char* json_name;
    const char* text_head;
  };
  const Case variants[] = {
      {{JwtHeader::ProtectedJwsHeader{}}, "protected_jws_header", "ProtectedJwsHeader(JwsHeaderMetadata { "},
      {{JwtHeader::JweHeader{}}, "jwe_header", "JweHeader(JweHeaderMetadata { "},
      {{JwtHeader::ProtectedJweHeader{}}, "protected_jwe_header", "ProtectedJweHeader(JweHeaderMetadata { "},
  };
  for (const auto& c : variants) {
    const std::string json = to_json(c.header);
    EXPECT_TRUE(test_support::json_round_trips(json));
    EXPECT_EQ(member_names(json), std::vector<std::string>{c.json_name});
    EXPECT_EQ(to_text(c.header).rfind(c.text_head, 0), 0u) << to_text(c.header);
  }

  // The embedded key is written as a whole finding, in both header kinds.
  CM key{CM::SymmetricKey{
      SymmetricKeyMetadata{Alg::HmacSha{256}, EncryptionMetadata{EncryptionMetadata::Unencrypted{}}, std::nullopt}}};
  h.jwk = key;
  const std::string json = to_json(h);
  EXPECT_TRUE(test_support::json_round_trips(json));
  EXPECT_NE(json.find(R"("jwk":{"symmetric_key":{"algorithm":{"hmac_sha":{"size":256}},"encryption":"unencrypted"}},)"
                      R"("content_type":null)"),
            std::string::npos)
      << json;
  EXPECT_NE(to_text(h).find("jwk: Some(SymmetricKey(SymmetricKeyMetadata { algorithm: HmacSha { size: 256 }, "
                            "encryption: Unencrypted, fingerprint: None })), content_type: None"),
            std::string::npos)
      << to_text(h);
  JweHeaderMetadata e;
  e.jwk = CM{CM::Multiple{}};
  EXPECT_NE(to_json(e).find(R"("jwk":{"multiple":[]},)"), std::string::npos);
}

TEST(ContainerFindings, EmbeddedKeyCopiesAreDeep) {
  auto hmac = [](std::uint32_t size) {
    return CM{CM::SymmetricKey{
        SymmetricKeyMetadata{Alg::HmacSha{size}, EncryptionMetadata{EncryptionMetadata::Unencrypted{}}, std::nullopt}}};
  };
  JwsHeaderMetadata h;
  h.jwk = hmac(256);
  CM original{CM::Jwt{JwtMetadata{JwtHeader{JwtHeader::JwsHeader{h}}, {}}}};

  CM copy = original;
  EXPECT_EQ(copy, original);
  auto& copied_header = std::get<JwtHeader::JwsHeader>(std::get<CM::Jwt>(copy.value).value.header.value).value;
  **copied_header.jwk = hmac(512);
  EXPECT_NE(copy, original);
  const auto& kept = std::get<JwtHeader::JwsHeader>(std::get<CM::Jwt>(original.value).value.header.value).value;
  EXPECT_EQ(**kept.jwk, hmac(256));

  // Assignment copies too, and equality looks at the held values.
  JwsHeaderMetadata other;
  other.jwk = hmac(1);
  other = kept;
  EXPECT_EQ(other, kept);
  EXPECT_NE(&**other.jwk, &**kept.jwk);
  Box<CM> moved = std::move(*other.jwk);
  EXPECT_EQ(*moved, hmac(256));
  *other.jwk = moved;  // a moved-from box can be assigned to again
  EXPECT_EQ(**other.jwk, hmac(256));
}

TEST(ContainerFindings, SshKeys) {
  PublicKeyMetadata pub{Alg::Ed25519{256}, Bytes{7}};
  PrivateKeyMetadata priv{Alg::Ed25519{256},
                          EncryptionMetadata{EncryptionMetadata::Encrypted{Alg::Aes{256, AesMode::Ctr}}}, std::nullopt};
  struct Case {
    SshMetadata ssh;
    std::string json;
    std::string text;
  };
  const Case cases[] = {
      {{SshMetadata::OpenSshPublicKey{{"", pub}}},
       R"({"ssh":{"open_ssh_public_key":{"comment":"","public_key":{"algorithm":{"ed25519":{"size":256}},"fingerprint":[7]}}}})",
       R"(Ssh(OpenSshPublicKey(OpenSshPublicKeyMetadata { comment: "", public_key: PublicKeyMetadata { )"
       R"(algorithm: Ed25519 { size: 256 }, fingerprint: Some([7]) } })))"},
      {{SshMetadata::OpenSshPrivateKey{{"me@host", pub, priv}}},
       R"({"ssh":{"open_ssh_private_key":{"comment":"me@host","public_key":{"algorithm":{"ed25519":{"size":256}},)"
       R"("fingerprint":[7]},"private_key":{"algorithm":{"ed25519":{"size":256}},"encryption":{"encrypted":{"algorithm":)"
       R"({"aes":{"size":256,"mode":"Ctr"}}}}}}}})",
       R"(Ssh(OpenSshPrivateKey(OpenSshPrivateKeyMetadata { comment: "me@host", public_key: PublicKeyMetadata { )"
       R"(algorithm: Ed25519 { size: 256 }, fingerprint: Some([7]) }, private_key: PrivateKeyMetadata { algorithm: )"
       R"(Ed25519 { size: 256 }, encryption: Encrypted { algorithm: Aes { size: 256, mode: Some(Ctr) } }, fingerprint: None } })))"},
      {{SshMetadata::PuttyKey{{3, "c", pub, priv, "0a1b"}}},
       R"({"ssh":{"putty_key":{"version":3,"comment":"c","public_key":{"algorithm":{"ed25519":{"size":256}},)"
       R"("fingerprint":[7]},"private_key":{"algorithm":{"ed25519":{"size":256}},"encryption":{"encrypted":{"algorithm":)"
       R"({"aes":{"size":256,"mode":"Ctr"}}}}},"private_mac":"0a1b"}}})",
       R"(Ssh(PuttyKey(PuTTYKeyMetadata { version: 3, comment: "c", public_key: PublicKeyMetadata { )"
       R"(algorithm: Ed25519 { size: 256 }, fingerprint: Some([7]) }, private_key: PrivateKeyMetadata { algorithm: )"
       R"(Ed25519 { size: 256 }, encryption: Encrypted { algorithm: Aes { size: 256, mode: Some(Ctr) } }, fingerprint: None }, )"
       R"(private_mac: "0a1b" })))"},
  };
  for (const auto& c : cases) expect_forms(CM{CM::Ssh{c.ssh}}, c.json, c.text);
}

TEST(ContainerFindings, OpenPgpKeepsDeclaredNames) {
  struct Case {
    PgpMetadata pgp;
    const char* json;
    const char* text;
  };
  const Case cases[] = {
      {{PgpMetadata::PrivateKey{}}, R"({"pgp":{"PrivateKey":{}}})", "Pgp(PrivateKey(PgpPrivateKeyMetadata))"},
      {{PgpMetadata::PublicKey{}}, R"({"pgp":{"PublicKey":{}}})", "Pgp(PublicKey(PgpPublicKeyMetadata))"},
      {{PgpMetadata::Signature{}}, R"({"pgp":{"Signature":{}}})", "Pgp(Signature(PgpSignatureMetadata))"},
      {{PgpMetadata::Message{PgpMessageMetadata::Literal}},
       R"({"pgp":{"Message":"Literal"}})",
       "Pgp(Message(Literal))"},
      {{PgpMetadata::Message{PgpMessageMetadata::Compressed}},
       R"({"pgp":{"Message":"Compressed"}})",
       "Pgp(Message(Compressed))"},
      {{PgpMetadata::Message{PgpMessageMetadata::Signed}}, R"({"pgp":{"Message":"Signed"}})", "Pgp(Message(Signed))"},
      {{PgpMetadata::Message{PgpMessageMetadata::SignedOnePass}},
       R"({"pgp":{"Message":"SignedOnePass"}})",
       "Pgp(Message(SignedOnePass))"},
      {{PgpMetadata::Message{PgpMessageMetadata::Encrypted}},
       R"({"pgp":{"Message":"Encrypted"}})",
       "Pgp(Message(Encrypted))"},
  };
  for (const auto& c : cases) expect_forms(CM{CM::Pgp{c.pgp}}, c.json, c.text);
}

}  // namespace
