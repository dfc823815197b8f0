// Raw Zeek records turned into network finding records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/render.hpp"
#include "network/network_metadata.hpp"

namespace {

using namespace quendrel::model;
using namespace quendrel::network;

TEST(ZeekConversion, DistinguishedNameMaps) {
  struct Row {
    std::string dn;
    std::string want;  // text form of the map
  };
  // Each comma-separated part is split at its first "=", and key and value are trimmed, including
  // non-ASCII spaces such as U+00A0, U+2003 and U+3000. Parts without "=" are dropped, an empty
  // key or value is kept, a repeated key keeps its last value, and the map renders in input order.
  const std::vector<Row> rows = {
      {"cn=test server, o=test org,c=de",
       R"({"CommonName": "test server", "OrganizationName": "test org", "CountryName": "de"})"},
      {"CN=a,OU=b,ST=c,L=d,O=e,C=f",
       R"({"CommonName": "a", "OrganizationalUnitName": "b", "StateOrProvinceName": "c", "LocalityName": "d", "OrganizationName": "e", "CountryName": "f"})"},
      {"cn=a=b", R"({"CommonName": "a=b"})"},
      {"cn=first,cn=second", R"({"CommonName": "second"})"},
      {"just text", "{}"},
      {",,", "{}"},
      {"", "{}"},
      {" \u3000 ", "{}"},
      {"emailaddress=x", R"({"emailaddress": "x"})"},
      // Mixed case is not a short name; commas split even when escaped.
      {"Cn=x, cn=a\\, b", R"({"Cn": "x", "CommonName": "a\\"})"},
      {"=v, k=", R"({"": "v", "k": ""})"},
      {"\u00a0cn = spaced\u2003", R"({"CommonName": "spaced"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dn);
    EXPECT_EQ(quendrel::common::to_text(zeek_dn_to_map(row.dn)), row.want);
  }
  // Only all-upper or all-lower short names are expanded. Mixed case such as "cN" passes through
  // unchanged, and so do keys with no short form, such as emailaddress.
  EXPECT_EQ(normalize_dn_key("CN"), "CommonName");
  EXPECT_EQ(normalize_dn_key("cN"), "cN");
  EXPECT_EQ(normalize_dn_key("ou"), "OrganizationalUnitName");
}

// The key name is matched in any letter case and the length becomes the size, with 0 when absent.
// Ed25519 always has size 256 and Ed448 gives EdDsa 448 whatever the length. Unmatched names
// become Other with the name lower-cased; an empty or absent name gives Unknown.
TEST(ZeekConversion, PublicKeyAlgorithms) {
  struct Row {
    std::optional<std::string> key_alg;
    // The row with (1 << 32) + 2048 expects size 2048, so only the low 32 bits of the length reach
    // the size.
    std::optional<std::uint64_t> key_length;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"rsaEncryption", 2048, "Rsa { size: 2048 }"},
      {"RSA", std::nullopt, "Rsa { size: 0 }"},
      {"dsa", 1024, "Dsa { size: 1024 }"},
      {"id-ecPublicKey", 256, "Ec { size: 256, curve: None }"},
      {"ec", 384, "Ec { size: 384, curve: None }"},
      {"ecdsa", 256, "Ecdsa { size: 256, curve: None }"},
      {"ECDH", 256, "Ecdh { size: 256, curve: None }"},
      {"ecmqv", 256, "Ecmqv { size: 256, curve: None }"},
      {"ed25519", 0, "Ed25519 { size: 256 }"},
      {"Ed448", 57, "EdDsa { size: 448, curve: None }"},
      {"X25519", 253, R"(Other { size: 253, name: "x25519", curve: None })"},
      {"rsa", (std::uint64_t{1} << 32) + 2048, "Rsa { size: 2048 }"},
      {"", 2048, "Unknown"},
      {std::nullopt, 2048, "Unknown"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key_alg.value_or("(absent)"));
    // Only the two key fields are set; every other field of the raw record keeps its default.
    quendrel::network::zeek::RawX509Metadata raw;
    raw.certificate_key_alg = row.key_alg;
    raw.certificate_key_length = row.key_length;
    EXPECT_EQ(quendrel::common::to_text(map_pubkey_from_zeek(raw)), row.want);
  }
}

// Ed25519 in a name takes precedence over everything else. The two hyphenated PSS spellings become
// Other named "RSA-PSS", while "rsassaPss" stays Rsa. Names that match nothing, dsa_with_SHA256
// among them, are kept verbatim as Other.
TEST(ZeekConversion, SignatureAlgorithmsAndCurves) {
  const std::vector<std::pair<std::string, std::string>> sigs = {
      {"sha256WithRSAEncryption", "Rsa { size: 0 }"},
      {"ecdsa-with-SHA384", "Ecdsa { size: 0, curve: None }"},
      {"rsassaPss", "Rsa { size: 0 }"},
      {"RSASSA-PSS", R"(Other { size: 0, name: "RSA-PSS", curve: None })"},
      {"sha256WithRSA-PSS", R"(Other { size: 0, name: "RSA-PSS", curve: None })"},
      {"ED25519", "Ed25519 { size: 256 }"},
      {"ed448", "EdDsa { size: 448, curve: None }"},
      // Ed25519 wins over anything else the name holds.
      {"ecdsa-ed25519-rsa", "Ed25519 { size: 256 }"},
      {"dsa_with_SHA256", R"(Other { size: 0, name: "dsa_with_SHA256", curve: None })"},
      {"", R"(Other { size: 0, name: "", curve: None })"},
  };
  for (const auto& [sig, want] : sigs) {
    SCOPED_TRACE(sig);
    EXPECT_EQ(quendrel::common::to_text(map_signature_alg(sig)), want);
  }
  // Named curves are matched in any letter case, and prime256v1 is read as P256. An unknown name
  // is kept as Curve::other with its original spelling.
  const std::vector<std::pair<std::string, Curve>> curves = {
      {"secp256r1", Curve::P256}, {"PRIME256V1", Curve::P256},
      {"secp384r1", Curve::P384}, {"SECP521R1", Curve::P521},
      {"secp256k1", Curve::K256}, {"x25519", Curve::X25519},
      {"X448", Curve::X448},      {"brainpoolP256r1", Curve::other("brainpoolP256r1")},
      {"", Curve::other("")},
  };
  for (const auto& [name, want] : curves) {
    SCOPED_TRACE(name);
    EXPECT_EQ(map_tls_curve(name), want);
  }
}

// A minimal raw certificate record: timestamp and validity bounds are fixed and every other field
// keeps its default, so the fingerprint text is the only thing that varies.
quendrel::network::zeek::RawX509Metadata x509_raw(std::string fingerprint) {
  quendrel::network::zeek::RawX509Metadata raw;
  raw.ts = 1700000000123;
  raw.fingerprint = std::move(fingerprint);
  raw.certificate_not_valid_before = 1000;
  raw.certificate_not_valid_after = 2000;
  return raw;
}

// Colons and spaces are dropped before hex decoding, so "a:b" becomes "ab", i.e. byte 0xAB, and
// empty text gives empty bytes rather than an error. A tab is not dropped: "ab\tcd" stays at five
// characters and fails as OddLength rather than on the tab.
TEST(ZeekConversion, Fingerprints) {
  struct Row {
    std::string text;
    std::optional<quendrel::common::Bytes> bytes;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"ab:cd:ef", quendrel::common::Bytes{0xAB, 0xCD, 0xEF}, ""},
      {"AB CD EF", quendrel::common::Bytes{0xAB, 0xCD, 0xEF}, ""},
      {"a:b", quendrel::common::Bytes{0xAB}, ""},
      {"", quendrel::common::Bytes{}, ""},
      {"abc", std::nullopt, "OddLength"},
      {"zz", std::nullopt, "InvalidHexCharacter { c: 'z', index: 0 }"},
      {"a-", std::nullopt, "InvalidHexCharacter { c: '-', index: 1 }"},
      {"ab\tcd", std::nullopt, "OddLength"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // try_from returns either the record or an error; the error is rendered to text for
    // comparison.
    auto r = try_from(x509_raw(row.text));
    if (row.bytes) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->fingerprint, *row.bytes);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(quendrel::common::to_text(r.error()), row.error);
    }
  }
}

// With only the fixed fields set, the record renders with serial "UNKNOWN", empty name maps,
// Unknown algorithms, no exponent or CA flag, and an empty SAN list; "ab" shows as byte 171.
TEST(ZeekConversion, X509Record) {
  auto bare = try_from(x509_raw("ab"));
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(quendrel::common::to_text(*bare),
            "X509CryptoMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000123), uid: None }, "
            "fingerprint: [171], subject_cn: {}, issuer_cn: {}, serial: \"UNKNOWN\", valid_from: MilliTime(1000), "
            "valid_to: MilliTime(2000), signature_algorithm: Unknown, pubkey_algorithm: Unknown, exponent: None, "
            "san_dns: [], is_ca: None }");

  auto raw = x509_raw("01:02");
  raw.certificate_serial = "0a1b";
  raw.certificate_subject = "cn=leaf,o=org";
  raw.certificate_issuer = "cn=ca";
  // The lower-cased signature name still maps to Rsa with size 0, while the key length fills the
  // public key size of 4096. The version and host flag set below do not appear in the rendered
  // record.
  raw.certificate_sig_alg = "sha256withrsaencryption";
  raw.certificate_key_alg = "rsaencryption";
  raw.certificate_key_length = 4096;
  raw.certificate_exponent = 65537;
  raw.san_dns = std::vector<std::string>{"a.example", "b.example"};
  raw.basic_constraints_ca = false;
  raw.certificate_version = 3;
  raw.host_cert = true;
  auto full = try_from(raw);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(quendrel::common::to_text(*full),
            "X509CryptoMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000123), uid: None }, "
            "fingerprint: [1, 2], subject_cn: {\"CommonName\": \"leaf\", \"OrganizationName\": \"org\"}, "
            "issuer_cn: {\"CommonName\": \"ca\"}, serial: \"0a1b\", valid_from: MilliTime(1000), "
            "valid_to: MilliTime(2000), signature_algorithm: Rsa { size: 0 }, pubkey_algorithm: Rsa { size: 4096 }, "
            "exponent: Some(65537), san_dns: [\"a.example\", \"b.example\"], is_ca: Some(false) }");
}

// The TLS record wraps addresses and ports in Some, and the server name set here does not appear
// in the rendering. With no cipher, all four parsed parts stay None.
TEST(ZeekConversion, ConnectionRecords) {
  quendrel::network::zeek::RawTlsMetadata tls;
  tls.ts = 5;
  tls.uid = "c9";
  tls.id_orig_h = *quendrel::common::IpAddress::parse("10.0.0.5");
  tls.id_resp_h = *quendrel::common::IpAddress::parse("2001:db8::1");
  tls.id_orig_p = 40000;
  tls.id_resp_p = 443;
  tls.server_name = "unused";
  auto bare = try_from(tls);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(
      quendrel::common::to_text(*bare),
      "TlsMetadata { log_metadata: LogMetadata { ts: MilliTime(5), uid: Some(\"c9\") }, crypto: TlsCryptoMetadata "
      "{ cipher: None, version: None, curve: None, key_exchange: None, certificate_auth: None, bulk_cipher: None, "
      "hash: None }, source_ip: Some(10.0.0.5), destination_ip: Some(2001:db8::1), source_port: Some(40000), "
      "destination_port: Some(443) }");
  // The cipher and version are kept verbatim in lower case, the cipher is also parsed into its
  // four parts, and "x25519" maps to Curve::X25519.
  tls.cipher = "tls_ecdhe_ecdsa_with_aes_256_gcm_sha384";
  tls.version = "tlsv12";
  tls.curve = "x25519";
  auto full = try_from(tls);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->crypto.cipher, "tls_ecdhe_ecdsa_with_aes_256_gcm_sha384");
  EXPECT_EQ(full->crypto.version, "tlsv12");
  EXPECT_EQ(full->crypto.curve, Curve(Curve::X25519));
  EXPECT_EQ(quendrel::common::to_text(*full->crypto.key_exchange), "Ecdh { size: 0, curve: None }");
  EXPECT_EQ(quendrel::common::to_text(*full->crypto.certificate_auth), "Ecdsa { size: 0, curve: None }");
  EXPECT_EQ(quendrel::common::to_text(*full->crypto.bulk_cipher), "Aes { size: 256, mode: Some(Gcm) }");
  EXPECT_EQ(quendrel::common::to_text(*full->crypto.hash), "Sha { size: 384 }");

  // The DNS record holds addresses and ports without Some, and the query type set here does not
  // appear in the rendering.
  quendrel::network::zeek::RawDnsMetadata dns;
  dns.ts = 1700000000123;
  dns.uid = "c1x9";
  dns.id_orig_h = *quendrel::common::IpAddress::parse("10.0.0.5");
  dns.id_resp_h = *quendrel::common::IpAddress::parse("10.0.0.53");
  dns.id_orig_p = 53000;
  dns.id_resp_p = 53;
  dns.proto = "udp";
  dns.query = "intranet";
  dns.qtype_name = "a";
  auto d = try_from(dns);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(quendrel::common::to_text(*d),
            "DnsMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000123), uid: Some(\"c1x9\") }, "
            "source_ip: 10.0.0.5, destination_ip: 10.0.0.53, source_port: 53000, destination_port: 53, "
            "proto: Some(\"udp\"), query: Some(\"intranet\") }");

  // The username and password set on the raw record appear nowhere in the rendered record; the
  // method keeps its given case, and the unset host renders as None.
  quendrel::network::zeek::RawHttpMetadata http;
  http.ts = 7;
  http.uid = "h1";
  http.id_orig_h = *quendrel::common::IpAddress::parse("::1");
  http.id_resp_h = *quendrel::common::IpAddress::parse("::");
  http.id_orig_p = 1;
  http.id_resp_p = 80;
  http.method = "get";
  http.username = "alice";
  http.password = "s3cret";
  auto h = try_from(http);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(quendrel::common::to_text(*h),
            "HttpMetadata { log_metadata: LogMetadata { ts: MilliTime(7), uid: Some(\"h1\") }, source_ip: ::1, "
            "destination_ip: ::, source_port: 1, destination_port: 80, method: Some(\"get\"), host: None }");
}

}  // namespace
