// Network-only scans of Zeek log files on disk: the network-log extractor
// alone, as the scan selects it when only the network switch is on, over
// the engine's real file readers. Each record becomes its own object, as the
// pipeline makes them; the lines compared are those objects' findings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/render.hpp"
#include "engine/content_readers.hpp"
#include "model/finding.hpp"
#include "network/network_log.hpp"

namespace {

using quendrel::engine::CachedFileReader;
using quendrel::engine::PosixUncachedFileReader;
using quendrel::network::NetworkLogMatchAndExtract;

// Runs the network-log extractor alone over fixture files on disk through the engine's cached
// POSIX reader, and renders each record as its own single-record metadata object in text and JSON.
// scan() asks matches() first and returns no lines when the file is not offered, then calls
// extract(); a failing or empty extraction also gives no lines, so the tests tell outcomes apart
// only by the count and content of lines. ScanLines keeps the text and JSON forms in two parallel
// vectors, one entry per record in record order.
struct ScanLines {
  std::vector<std::string> text;
  std::vector<std::string> json;
};

ScanLines scan(const std::string& name) {
  // QUENDREL_FIXTURES is expected to expand to the fixture root; these files sit under its network
  // subdirectory.
  const std::string path = std::string(QUENDREL_FIXTURES) + "/network/" + name;
  CachedFileReader<PosixUncachedFileReader> reader{PosixUncachedFileReader(path)};
  quendrel::engine::FileContext context;
  const NetworkLogMatchAndExtract extractor;
  ScanLines out;
  // The same reader and context serve matches() and extract(), as in a scan.
  if (!extractor.matches(path, reader, context)) return out;
  auto r = extractor.extract(path, reader, context);
  EXPECT_TRUE(r.has_value());
  if (!r || !*r) return out;
  const auto* network = (*r)->as_network_metadata();
  EXPECT_NE(network, nullptr);
  if (!network) return out;
  for (const auto& record : network->zeek) {
    // Wrapping each record alone is why every expected line starts with Zeek([ or {"zeek":[ and
    // holds exactly one element.
    quendrel::model::CryptographicNetworkMetadata one;
    one.zeek.push_back(record);
    out.text.push_back(quendrel::common::to_text(one));
    out.json.push_back(quendrel::common::to_json(one));
  }
  return out;
}

TEST(NetworkScan, DnsLog) {
  const auto lines = scan("dns.log");
  ASSERT_EQ(lines.text.size(), 2u);
  EXPECT_EQ(
      lines.text[0],
      "Zeek([ZeekDns(DnsMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000123), uid: Some(\"c1x9\") }, "
      "source_ip: 10.0.0.5, destination_ip: 10.0.0.53, source_port: 53000, destination_port: 53, "
      "proto: Some(\"udp\"), query: Some(\"intranet\") })])");
  // JSON renders ts as a UTC timestamp string with milliseconds and adds a "$type" tag, where the
  // text form shows MilliTime and the variant name.
  EXPECT_EQ(
      lines.json[0],
      R"({"zeek":[{"$type":"zeek_dns","log_metadata":{"ts":"20231114T221320.123Z","uid":"c1x9"},"source_ip":"10.0.0.5","destination_ip":"10.0.0.53","source_port":53000,"destination_port":53,"proto":"udp","query":"intranet"}]})");
  // A query absent from the log line renders as null.
  EXPECT_EQ(
      lines.json[1],
      R"({"zeek":[{"$type":"zeek_dns","log_metadata":{"ts":"20231114T221321.000Z","uid":"c2"},"source_ip":"fe80::1","destination_ip":"::1","source_port":53001,"destination_port":53,"proto":"tcp","query":null}]})");
}

TEST(NetworkScan, SslLogWithTwoSuites) {
  const auto lines = scan("ssl.log");
  ASSERT_EQ(lines.json.size(), 2u);
  EXPECT_EQ(
      lines.json[0],
      R"({"zeek":[{"$type":"zeek_tls","log_metadata":{"ts":"20231114T221322.500Z","uid":"cta"},"cipher":"tls_aes_256_gcm_sha384","version":"tlsv13","curve":"x25519","key_exchange":null,"certificate_auth":null,"bulk_cipher":{"aes":{"size":256,"mode":"Gcm"}},"hash":{"sha":{"size":384}},"source_ip":"192.0.2.1","destination_ip":"2001:db8::1","source_port":50000,"destination_port":443}]})");
  EXPECT_EQ(
      lines.text[1],
      "Zeek([ZeekTls(TlsMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000003000), uid: Some(\"ctb\") }, "
      "crypto: TlsCryptoMetadata { cipher: Some(\"tls_ecdhe_ecdsa_with_aes_128_cbc_sha256\"), version: "
      "Some(\"tlsv12\"), curve: Some(P384), key_exchange: Some(Ecdh { size: 0, curve: None }), certificate_auth: "
      "Some(Ecdsa { size: 0, curve: None }), bulk_cipher: Some(Aes { size: 128, mode: Some(Cbc) }), hash: "
      "Some(HmacSha { size: 256 }) }, source_ip: Some(192.0.2.1), destination_ip: Some(192.0.2.2), "
      "source_port: Some(50001), destination_port: Some(443) })])");
}

TEST(NetworkScan, X509Log) {
  const auto lines = scan("x509.log");
  ASSERT_EQ(lines.text.size(), 1u);
  EXPECT_EQ(
      lines.text[0],
      "Zeek([ZeekX509(X509CryptoMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000004000), uid: None }, "
      "fingerprint: [1, 35, 69, 103], subject_cn: {\"CommonName\": \"leaf\", \"OrganizationName\": \"org\", "
      "\"CountryName\": \"us\"}, issuer_cn: {\"CommonName\": \"ca\"}, serial: \"0a\", valid_from: "
      "MilliTime(1600000000000), valid_to: MilliTime(1800000000000), signature_algorithm: Ecdsa { size: 0, curve: "
      "None }, pubkey_algorithm: Ec { size: 256, curve: None }, exponent: None, san_dns: [\"leaf.example\"], "
      "is_ca: Some(false) })])");
  // An x509 record has no uid, so it renders as null here and as None in text.
  EXPECT_EQ(
      lines.json[0],
      R"({"zeek":[{"$type":"zeek_x509","log_metadata":{"ts":"20231114T221324.000Z","uid":null},"fingerprint":[1,35,69,103],"subject_cn":{"CommonName":"leaf","OrganizationName":"org","CountryName":"us"},"issuer_cn":{"CommonName":"ca"},"serial":"0a","valid_from":"20200913T122640.000Z","valid_to":"20270115T080000.000Z","signature_algorithm":{"ecdsa":{"size":0,"curve":null}},"pubkey_algorithm":{"ec":{"size":256,"curve":null}},"exponent":null,"san_dns":["leaf.example"],"is_ca":false}]})");
}

TEST(NetworkScan, HttpLogShowsNoCredentials) {
  const auto lines = scan("http.log");
  ASSERT_EQ(lines.json.size(), 1u);
  EXPECT_EQ(
      lines.json[0],
      R"({"zeek":[{"$type":"zeek_http","log_metadata":{"ts":"20231114T221325.000Z","uid":"ch1"},"source_ip":"10.1.1.1","destination_ip":"10.1.1.2","source_port":1234,"destination_port":80,"method":"post","host":"login.example"}]})");
  // Both credentials are also searched for in the text form, in the lower-cased spelling lines are
  // read in.
  EXPECT_EQ(lines.text[0].find("hunter2"), std::string::npos);
  EXPECT_EQ(lines.text[0].find("alice"), std::string::npos);
}

TEST(NetworkScan, FilesThatYieldLittleOrNothing) {
  // One bad line in the middle ends the log after the record before it; a
  // character cut by the sniffed prefix keeps the log from being offered at
  // all.
  EXPECT_EQ(scan("bad_middle.log").text.size(), 1u);
  EXPECT_TRUE(scan("window_cut.log").text.empty());
  EXPECT_EQ(scan("window_whole.log").text.size(), 2u);
  // A file of the fixtures that is not a log gives no lines.
  EXPECT_TRUE(scan("make_fixtures.py").text.empty());
}

}  // namespace
