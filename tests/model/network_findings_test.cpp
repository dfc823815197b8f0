/*
 * Checks how network findings built from Zeek log records render as JSON and text. Each record
 * carries a "$type" tag followed by its members in declared order, and
 * CryptographicNetworkMetadata holds the records as a "zeek" list in the order given. Builders
 * make one filled DNS, X.509 and TLS record each, and other tests feed hostile log texts through
 * both forms. The last tests check that OnPremCryptographicMetadata, which holds either a network
 * or a file finding, answers type queries and downcasts only for the kind it holds, renders as the
 * held value and copies deeply.
 */
#include "model/network_findings.hpp"

#include <gtest/gtest.h>

#include "common/render.hpp"
#include "model/finding.hpp"
#include "support/json_oracle.hpp"

namespace {

using quendrel::common::IpAddress;
using quendrel::common::to_json;
using quendrel::common::to_text;
using quendrel::model::CryptographicAlgorithm;
using quendrel::model::MilliTime;

// A parse failure is recorded as a test failure, but a default IpAddress is still returned so the
// caller can go on building the record.
IpAddress ip(std::string_view text) {
  auto a = IpAddress::parse(text);
  EXPECT_TRUE(a.has_value()) << text;
  return a.value_or(IpAddress{});
}

// Filled DNS record used by several tests; its ts, uid, addresses and ports all appear in their
// expected strings.
quendrel::model::DnsMetadata example_dns() {
  quendrel::model::DnsMetadata d;
  d.log_metadata = {MilliTime{1700000000123}, "c1x9"};
  d.source_ip = ip("10.0.0.5");
  d.destination_ip = ip("10.0.0.53");
  d.source_port = 53000;
  d.destination_port = 53;
  d.proto = "udp";
  d.query = "intranet";
  return d;
}

// subject_cn and issuer_cn are plain maps here, not optional, so they render as bare {...} without
// Some; the absent uid renders as null.
quendrel::model::X509CryptoMetadata full_x509() {
  quendrel::model::X509CryptoMetadata x;
  x.log_metadata = {MilliTime{1700000000123}, std::nullopt};
  x.fingerprint = {0, 255, 16};
  x.subject_cn.insert_or_assign("CommonName", "www.example.com");
  // The inner quotes check escaping of map values in both forms.
  x.subject_cn.insert_or_assign("OrganizationName", "Ex \"Corp\"");
  x.issuer_cn.insert_or_assign("CommonName", "ca");
  x.serial = "0A1B";
  x.valid_from = MilliTime{1700000000000};
  x.valid_to = MilliTime{1731536000000};
  x.signature_algorithm = CryptographicAlgorithm::Sha{.size = 256};
  x.pubkey_algorithm = CryptographicAlgorithm::Rsa{.size = 2048};
  x.exponent = 65537;
  x.san_dns = {"a.example", "b.example"};
  x.is_ca = false;
  return x;
}

// Sizes of 0 for key exchange and certificate auth are kept and rendered as 0. An IPv4-mapped
// address keeps its dotted tail. 2001:db8:0:0:1:0:0:1 has two equal zero runs, and only the first
// is shortened to ::.
quendrel::model::TlsMetadata full_tls() {
  quendrel::model::TlsMetadata t;
  t.log_metadata = {MilliTime{1700000000123}, "Ctls"};
  t.crypto.cipher = "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256";
  t.crypto.version = "TLSv12";
  t.crypto.curve = quendrel::model::Curve::X25519;
  t.crypto.key_exchange = CryptographicAlgorithm::Ecdh{.size = 0, .curve = quendrel::model::Curve::X25519};
  t.crypto.certificate_auth = CryptographicAlgorithm::Rsa{.size = 0};
  t.crypto.bulk_cipher = CryptographicAlgorithm::Aes{.size = 128, .mode = quendrel::model::AesMode::Gcm};
  t.crypto.hash = CryptographicAlgorithm::Sha{.size = 256};
  t.source_ip = ip("::ffff:10.0.0.1");
  t.destination_ip = ip("2001:db8::1:0:0:1");
  t.source_port = 50000;
  t.destination_port = 443;
  return t;
}

// The DNS finding as the scan pipeline wraps it.
TEST(NetworkFindings, DnsExampleBothForms) {
  // The inner braces build the list, here with one record.
  const quendrel::model::CryptographicNetworkMetadata finding{{quendrel::model::ZeekMetadata{example_dns()}}};
  const std::string json = to_json(finding);
  // ts renders in JSON as a compact UTC timestamp with milliseconds, but in text as the raw
  // MilliTime count.
  EXPECT_EQ(json, R"({"zeek":[{"$type":"zeek_dns","log_metadata":{"ts":"20231114T221320.123Z","uid":"c1x9"},)"
                  R"("source_ip":"10.0.0.5","destination_ip":"10.0.0.53","source_port":53000,"destination_port":53,)"
                  R"("proto":"udp","query":"intranet"}]})");
  EXPECT_TRUE(test_support::json_round_trips(json));
  EXPECT_EQ(to_text(finding),
            R"(Zeek([ZeekDns(DnsMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000123), )"
            R"(uid: Some("c1x9") }, source_ip: 10.0.0.5, destination_ip: 10.0.0.53, source_port: 53000, )"
            R"(destination_port: 53, proto: Some("udp"), query: Some("intranet") })]))");
}

// Each variant: "$type" first, then the record's members in declared order,
// the TLS crypto members inline.
TEST(NetworkFindings, EveryVariantInBothForms) {
  quendrel::model::HttpMetadata http;
  http.log_metadata = {MilliTime{1700000000123}, "CHhAvV"};
  http.source_ip = ip("192.168.1.10");
  http.destination_ip = ip("2001:db8::1");
  http.source_port = 49152;
  http.destination_port = 80;
  http.method = "GET";

  quendrel::model::X509CryptoMetadata empty_x509;
  // Only ts is set, so everything else shows its default: empty fingerprint, maps and list, empty
  // serial, zero times, unknown algorithms and null optionals.
  empty_x509.log_metadata.ts = MilliTime{1700000000123};

  struct Case {
    const char* what;
    quendrel::model::ZeekMetadata record;
    const char* tag;
    const char* variant;
    std::string json;
    std::string text;
  };
  // TLS crypto members sit inline in JSON but under a nested crypto: TlsCryptoMetadata in text. A
  // default TlsMetadata has ts 0, which renders as the epoch string in JSON and as MilliTime(0) in
  // text.
  const Case cases[] = {
      {"http",
       {http},
       "zeek_http",
       "ZeekHttp",
       R"({"$type":"zeek_http","log_metadata":{"ts":"20231114T221320.123Z","uid":"CHhAvV"},)"
       R"("source_ip":"192.168.1.10","destination_ip":"2001:db8::1","source_port":49152,"destination_port":80,)"
       R"("method":"GET","host":null})",
       R"(ZeekHttp(HttpMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000123), uid: Some("CHhAvV") }, )"
       R"(source_ip: 192.168.1.10, destination_ip: 2001:db8::1, source_port: 49152, destination_port: 80, )"
       R"(method: Some("GET"), host: None }))"},
      {"tls without parameters",
       {quendrel::model::TlsMetadata{}},
       "zeek_tls",
       "ZeekTls",
       R"({"$type":"zeek_tls","log_metadata":{"ts":"19700101T000000.000Z","uid":null},)"
       R"("cipher":null,"version":null,"curve":null,"key_exchange":null,"certificate_auth":null,)"
       R"("bulk_cipher":null,"hash":null,"source_ip":null,"destination_ip":null,"source_port":null,)"
       R"("destination_port":null})",
       R"(ZeekTls(TlsMetadata { log_metadata: LogMetadata { ts: MilliTime(0), uid: None }, )"
       R"(crypto: TlsCryptoMetadata { cipher: None, version: None, curve: None, key_exchange: None, )"
       R"(certificate_auth: None, bulk_cipher: None, hash: None }, source_ip: None, destination_ip: None, )"
       R"(source_port: None, destination_port: None }))"},
      {"tls with parameters",
       {full_tls()},
       "zeek_tls",
       "ZeekTls",
       R"({"$type":"zeek_tls","log_metadata":{"ts":"20231114T221320.123Z","uid":"Ctls"},)"
       R"("cipher":"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256","version":"TLSv12","curve":"x25519",)"
       R"("key_exchange":{"ecdh":{"size":0,"curve":"x25519"}},"certificate_auth":{"rsa":{"size":0}},)"
       R"("bulk_cipher":{"aes":{"size":128,"mode":"Gcm"}},"hash":{"sha":{"size":256}},)"
       R"("source_ip":"::ffff:10.0.0.1","destination_ip":"2001:db8::1:0:0:1","source_port":50000,)"
       R"("destination_port":443})",
       R"(ZeekTls(TlsMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000123), uid: Some("Ctls") }, )"
       R"(crypto: TlsCryptoMetadata { cipher: Some("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"), )"
       R"(version: Some("TLSv12"), curve: Some(X25519), key_exchange: Some(Ecdh { size: 0, curve: Some(X25519) }), )"
       R"(certificate_auth: Some(Rsa { size: 0 }), bulk_cipher: Some(Aes { size: 128, mode: Some(Gcm) }), )"
       R"(hash: Some(Sha { size: 256 }) }, source_ip: Some(::ffff:10.0.0.1), )"
       R"(destination_ip: Some(2001:db8::1:0:0:1), source_port: Some(50000), destination_port: Some(443) }))"},
      {"x509 with empty maps and lists",
       {empty_x509},
       "zeek_x509",
       "ZeekX509",
       R"({"$type":"zeek_x509","log_metadata":{"ts":"20231114T221320.123Z","uid":null},"fingerprint":[],)"
       R"("subject_cn":{},"issuer_cn":{},"serial":"","valid_from":"19700101T000000.000Z",)"
       R"("valid_to":"19700101T000000.000Z","signature_algorithm":"unknown","pubkey_algorithm":"unknown",)"
       R"("exponent":null,"san_dns":[],"is_ca":null})",
       R"(ZeekX509(X509CryptoMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000123), uid: None }, )"
       R"(fingerprint: [], subject_cn: {}, issuer_cn: {}, serial: "", valid_from: MilliTime(0), )"
       R"(valid_to: MilliTime(0), signature_algorithm: Unknown, pubkey_algorithm: Unknown, exponent: None, )"
       R"(san_dns: [], is_ca: None }))"},
      {"x509 filled",
       {full_x509()},
       "zeek_x509",
       "ZeekX509",
       R"({"$type":"zeek_x509","log_metadata":{"ts":"20231114T221320.123Z","uid":null},"fingerprint":[0,255,16],)"
       R"("subject_cn":{"CommonName":"www.example.com","OrganizationName":"Ex \"Corp\""},)"
       R"("issuer_cn":{"CommonName":"ca"},"serial":"0A1B","valid_from":"20231114T221320.000Z",)"
       R"("valid_to":"20241113T221320.000Z","signature_algorithm":{"sha":{"size":256}},)"
       R"("pubkey_algorithm":{"rsa":{"size":2048}},"exponent":65537,"san_dns":["a.example","b.example"],)"
       R"("is_ca":false})",
       R"(ZeekX509(X509CryptoMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000123), uid: None }, )"
       R"(fingerprint: [0, 255, 16], subject_cn: {"CommonName": "www.example.com", "OrganizationName": "Ex \"Corp\""}, )"
       R"(issuer_cn: {"CommonName": "ca"}, serial: "0A1B", valid_from: MilliTime(1700000000000), )"
       R"(valid_to: MilliTime(1731536000000), signature_algorithm: Sha { size: 256 }, )"
       R"(pubkey_algorithm: Rsa { size: 2048 }, exponent: Some(65537), san_dns: ["a.example", "b.example"], )"
       R"(is_ca: Some(false) }))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // type_tag must match the "$type" value in the JSON, and variant_name the wrapper name in the
    // text.
    EXPECT_EQ(c.record.type_tag(), c.tag);
    EXPECT_EQ(c.record.variant_name(), c.variant);
    const std::string json = to_json(c.record);
    EXPECT_EQ(json, c.json);
    EXPECT_TRUE(test_support::json_round_trips(json));
    EXPECT_EQ(to_text(c.record), c.text);
  }
}

TEST(NetworkFindings, ListKeepsFileOrderAndMayBeEmpty) {
  // A default network finding holds an empty list, rendered as {"zeek":[]} and Zeek([]).
  const quendrel::model::CryptographicNetworkMetadata empty;
  EXPECT_EQ(to_json(empty), R"({"zeek":[]})");
  EXPECT_TRUE(test_support::json_round_trips(to_json(empty)));
  EXPECT_EQ(to_text(empty), "Zeek([])");

  quendrel::model::TlsMetadata tls;
  tls.log_metadata.uid = "b";
  // TLS is placed before DNS, so the output order must follow the list and not the variant.
  const quendrel::model::CryptographicNetworkMetadata two{
      {quendrel::model::ZeekMetadata{tls}, quendrel::model::ZeekMetadata{example_dns()}}};
  const std::string json = to_json(two);
  EXPECT_TRUE(test_support::json_round_trips(json));
  const auto first = json.find(R"("$type":"zeek_tls")");
  const auto second = json.find(R"("$type":"zeek_dns")");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  // rfind with position 0 acts as a starts-with check: the JSON must open directly on the TLS
  // record.
  EXPECT_EQ(json.rfind(R"({"zeek":[{"$type":"zeek_tls",)", 0), 0u);
  const std::string text = to_text(two);
  EXPECT_EQ(text.rfind("Zeek([ZeekTls(TlsMetadata { ", 0), 0u);
  EXPECT_NE(text.find(" }), ZeekDns(DnsMetadata { "), std::string::npos);
}

// Log texts come from scanned files: they are escaped, and bytes that are
// not UTF-8 are replaced, in both forms.
TEST(NetworkFindings, HostileTextsAreEscaped) {
  quendrel::model::DnsMetadata d = example_dns();
  // The length 2 keeps the \xff byte, which is not valid UTF-8 on its own.
  d.log_metadata.uid = std::string("c\xff", 2);
  d.query = "a\"b\\\n\x1b";
  const quendrel::model::ZeekMetadata z{d};
  const std::string json = to_json(z);
  EXPECT_TRUE(test_support::json_round_trips(json));
  // In JSON the invalid byte becomes the three-byte replacement sequence.
  EXPECT_NE(json.find(R"("uid":"c)"
                      "\xEF\xBF\xBD"
                      R"(")"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("query":"a\"b\\\n\u001b")"), std::string::npos) << json;
  const std::string text = to_text(z);
  EXPECT_NE(text.find(R"(uid: Some("c)"
                      "\xEF\xBF\xBD"
                      R"("))"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(query: Some("a\"b\\\n\u{1b}"))"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(FindingInterface, TellsNetworkFromFileFindings) {
  const quendrel::model::CryptographicNetworkMetadata net{{quendrel::model::ZeekMetadata{example_dns()}}};
  // Wrapping a network finding makes type_id and as_any report that type.
  const quendrel::model::OnPremCryptographicMetadata as_net(net);
  EXPECT_EQ(as_net.type_id(), typeid(quendrel::model::CryptographicNetworkMetadata));
  EXPECT_EQ(as_net.as_any().type(), typeid(quendrel::model::CryptographicNetworkMetadata));
  // The accessor for the other kind returns null, as does a downcast to the file type.
  EXPECT_EQ(as_net.as_file_metadata(), nullptr);
  EXPECT_EQ(as_net.as_any().downcast<quendrel::model::CryptographicMetadata>(), nullptr);
  ASSERT_NE(as_net.as_network_metadata(), nullptr);
  // Both access paths must reach the same stored object, not two copies.
  EXPECT_EQ(as_net.as_network_metadata(), as_net.as_any().downcast<quendrel::model::CryptographicNetworkMetadata>());
  EXPECT_EQ(*as_net.as_network_metadata(), net);
  // The wrapper renders exactly as the finding it holds, in both forms.
  EXPECT_EQ(to_json(as_net), to_json(net));
  EXPECT_EQ(to_text(as_net), to_text(net));

  quendrel::model::PublicKeyMetadata pk;
  // Only the algorithm is set, so the fingerprint stays absent and is left out of the JSON.
  pk.algorithm = CryptographicAlgorithm::Rsa{.size = 2048};
  const quendrel::model::CryptographicMetadata file{quendrel::model::CryptographicMetadata::PublicKey{pk}};
  const quendrel::model::OnPremCryptographicMetadata as_file(file);
  EXPECT_EQ(as_file.type_id(), typeid(quendrel::model::CryptographicMetadata));
  EXPECT_EQ(as_file.as_network_metadata(), nullptr);
  EXPECT_EQ(as_file.as_any().downcast<quendrel::model::CryptographicNetworkMetadata>(), nullptr);
  ASSERT_NE(as_file.as_file_metadata(), nullptr);
  EXPECT_EQ(as_file.as_file_metadata(), as_file.as_any().downcast<quendrel::model::CryptographicMetadata>());
  EXPECT_EQ(*as_file.as_file_metadata(), file);
  EXPECT_EQ(to_json(as_file), R"({"public_key":{"algorithm":{"rsa":{"size":2048}}}})");
  EXPECT_EQ(to_text(as_file), "PublicKey(PublicKeyMetadata { algorithm: Rsa { size: 2048 }, fingerprint: None })");
}

TEST(FindingInterface, CopiesAreDeepAndIndependent) {
  quendrel::model::OnPremCryptographicMetadata original(
      quendrel::model::CryptographicNetworkMetadata{{quendrel::model::ZeekMetadata{full_x509()}}});
  // The copy is then changed through the mutable accessor (map entry, name list, fingerprint, and
  // an extra record) to show that none of it is shared with the original.
  quendrel::model::OnPremCryptographicMetadata copy = original;
  auto& rec = std::get<quendrel::model::X509CryptoMetadata>(copy.as_network_metadata()->zeek.at(0).record);
  rec.subject_cn.insert_or_assign("CommonName", "changed");
  rec.san_dns.push_back("c.example");
  rec.fingerprint.clear();
  copy.as_network_metadata()->zeek.push_back(quendrel::model::ZeekMetadata{example_dns()});

  const auto& kept = std::get<quendrel::model::X509CryptoMetadata>(original.as_network_metadata()->zeek.at(0).record);
  // The original keeps one record, equal to a fresh full_x509().
  EXPECT_EQ(original.as_network_metadata()->zeek.size(), 1u);
  EXPECT_EQ(kept, full_x509());
  EXPECT_NE(copy.as_network_metadata()->zeek.at(0).record, original.as_network_metadata()->zeek.at(0).record);

  // The algorithm is left at its default, which renders as "unknown".
  quendrel::model::PublicKeyMetadata pk;
  pk.fingerprint = quendrel::common::Bytes{1, 2};
  quendrel::model::OnPremCryptographicMetadata file(
      quendrel::model::CryptographicMetadata{quendrel::model::CryptographicMetadata::Multiple{
          {quendrel::model::CryptographicMetadata{quendrel::model::CryptographicMetadata::PublicKey{pk}}}}});
  quendrel::model::OnPremCryptographicMetadata file_copy = file;
  auto& items = std::get<quendrel::model::CryptographicMetadata::Multiple>(file_copy.as_file_metadata()->value).value;
  // The fingerprint was set above, so the dereference is valid. Only the copy's nested fingerprint
  // gains the 3, and the original keeps [1,2].
  std::get<quendrel::model::CryptographicMetadata::PublicKey>(items.at(0).value).value.fingerprint->push_back(3);
  EXPECT_EQ(to_json(file), R"({"multiple":[{"public_key":{"algorithm":"unknown","fingerprint":[1,2]}}]})");
  EXPECT_EQ(to_json(file_copy), R"({"multiple":[{"public_key":{"algorithm":"unknown","fingerprint":[1,2,3]}}]})");
}

}  // namespace
