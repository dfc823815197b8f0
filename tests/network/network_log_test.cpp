// The network-log extractor: matching on the sniffed prefix, reading whole
// logs, and the per-item driver.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/render.hpp"
#include "engine/contracts.hpp"
#include "model/finding.hpp"
#include "model/scanned_object.hpp"
#include "network/network_log.hpp"
#include "support/fake_reader.hpp"

namespace {

using quendrel::engine::as_bytes;
using quendrel::network::NetworkLogMatchAndExtract;
using quendrel::network::unicode_lower_case;

// Tests for the network-log extractor through three helpers that each wrap one entry point.
// matches() runs the prefix sniff over an in-memory reader, while read_log() and error_message()
// call the static extract_from_zeek_log on raw bytes and render the result, success or error, as
// one string. The table tests compare those strings with whole expected text forms, so any change
// in record rendering shows as a full mismatch. Later tests drive extract() over a reader for
// per-item handling, and call unicode_lower_case directly against its own full mapping. kDns is
// one dns line reused throughout; kDnsText is its expected form, with uid and query lower-cased
// and ts in milliseconds.
const std::string kDns =
    R"({"ts":1700000000.123,"uid":"C1x9","id.orig_h":"10.0.0.5","id.resp_h":"10.0.0.53","id.orig_p":53000,"id.resp_p":53,"proto":"udp","query":"Intranet"})";
const std::string kDnsText =
    "ZeekDns(DnsMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000123), uid: Some(\"c1x9\") }, "
    "source_ip: 10.0.0.5, destination_ip: 10.0.0.53, source_port: 53000, destination_port: 53, proto: Some(\"udp\"), "
    "query: Some(\"intranet\") })";

// A fresh reader and context are built per call, so no state carries over between rows; every row
// uses the same name, so rows differ only in their contents.
bool matches(const std::string& contents) {
  engine_test::TextReader reader(contents);
  quendrel::engine::FileContext context;
  return NetworkLogMatchAndExtract{}.matches("log.json", reader, context);
}

// The records' text forms, or the error's, or "none".
std::string read_log(const std::string& contents) {
  // The result has three layers: an error, or a value that tests false when no log kind was found
  // ("none"), or an object whose network metadata holds the records.
  auto r = NetworkLogMatchAndExtract::extract_from_zeek_log(as_bytes(contents));
  if (!r) return "error: " + r.error().text_form();
  if (!*r) return "none";
  const auto* network = (*r)->as_network_metadata();
  if (!network) return "not a network finding";
  std::string out;
  for (const auto& record : network->zeek) {
    // Records are joined with a newline between them and none after the last, matching how the
    // expected strings are written.
    if (!out.empty()) out += '\n';
    out += quendrel::common::to_text(record);
  }
  return out;
}

std::string error_message(const std::string& contents) {
  auto r = NetworkLogMatchAndExtract::extract_from_zeek_log(as_bytes(contents));
  if (r) return "(success)";
  // Only a NetworkLogError's top-level message is returned, so rows compare it without the line
  // number and cause; any other error kind reads as "(other error)".
  const auto* e = r.error().get_if<quendrel::engine::NetworkLogError>();
  return e ? e->message : "(other error)";
}

TEST(NetworkLogMatch, DecidesOnTheUnchangedPrefix) {
  // A first line of exactly 1024 bytes, and one of 1025.
  std::string pad_1024 = R"({"query":"a","pad":")";
  // The opening is 20 bytes and the closing quote and brace add 2, so 1002 'x' bytes make the line
  // exactly 1024 bytes before its newline.
  pad_1024 += std::string(1024 - pad_1024.size() - 2, 'x') + "\"}";
  ASSERT_EQ(pad_1024.size(), 1024u);
  std::string pad_1025 = pad_1024;
  // One more 'x' before the closing quote keeps the line valid JSON, so only its length differs
  // from pad_1024.
  pad_1025.insert(pad_1025.size() - 2, "x");
  // Byte 1024 (the 1025th) is the second byte of a two-byte character.
  std::string cut = R"({"query":"a"})"
                    "\n"
                    R"({"x":")";
  // The filler brings the text to 1023 bytes, so the character's lead byte is the last byte of a
  // 1024-byte prefix and its second byte falls just outside.
  cut += std::string(1023 - cut.size(), 'y') + "\xc3\xa9\"}\n";
  std::string uncut = cut;
  // Replacing the two bytes at offsets 1023 and 1024 with ASCII keeps the length and line layout,
  // so the only difference from `cut` is that no character is split.
  uncut.replace(1023, 2, "zz");

  struct Row {
    std::string name;
    std::string contents;
    bool want;
  };
  // The expected results fix the sniff's rules: keys must match as written (capital keys fail
  // here, though reading lower-cases them later), values are not checked for case, a first line
  // longer than 1024 bytes decides nothing, the prefix must be valid UTF-8 and must not end inside
  // a character, tab-separated logs are not taken, and the deciding line must be among the first
  // ten, blank lines counted.
  const std::vector<Row> rows = {
      {"dns line", kDns + "\n", true},
      {"keys in capitals",
       R"({"QUERY":"a","UID":"c"})"
       "\n",
       false},
      {"values in capitals",
       R"({"query":"INTRANET"})"
       "\n",
       true},
      {"first line of 1024 bytes", pad_1024 + "\n" + kDns + "\n", true},
      {"first line of 1025 bytes", pad_1025 + "\n" + kDns + "\n", false},
      {"character cut at byte 1024", cut, false},
      {"same log without the cut", uncut, true},
      {"invalid UTF-8 in the prefix", "{\"query\":\"\xff\"}\n" + kDns + "\n", false},
      {"tab-separated zeek log", "#separator \\x09\n#fields\tts\tuid\tquery\n1\tc\ta\n", false},
      {"empty file", "", false},
      {"decision on the tenth line", std::string(9, '\n') + kDns, true},
      {"decision on the eleventh line", std::string(10, '\n') + kDns, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(matches(row.contents), row.want);
  }
}

TEST(NetworkLogRead, OneRecordPerLineInEveryKind) {
  struct Row {
    std::string name;
    std::string log;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"dns", kDns + "\n", kDnsText},
      {"ssl with two suites",
       R"({"ts":1,"uid":"Ct1","id.orig_h":"192.0.2.1","id.resp_h":"2001:db8::1","id.orig_p":50000,"id.resp_p":443,"version":"TLSv12","cipher":"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256","curve":"secp256r1","server_name":"Example.COM"})"
       "\n"
       R"({"ts":2.5,"uid":"Ct2","id.orig_h":"192.0.2.1","id.resp_h":"192.0.2.2","id.orig_p":50001,"id.resp_p":443,"version":"TLSv10","cipher":"TLS_DHE_DSS_WITH_CAMELLIA_256_CBC_SHA"})"
       "\n",
       "ZeekTls(TlsMetadata { log_metadata: LogMetadata { ts: MilliTime(1000), uid: Some(\"ct1\") }, crypto: "
       "TlsCryptoMetadata { cipher: Some(\"tls_ecdhe_rsa_with_aes_128_gcm_sha256\"), version: Some(\"tlsv12\"), "
       "curve: Some(P256), key_exchange: Some(Ecdh { size: 0, curve: None }), certificate_auth: Some(Rsa { size: 0 }), "
       "bulk_cipher: Some(Aes { size: 128, mode: Some(Gcm) }), hash: Some(Sha { size: 256 }) }, source_ip: "
       "Some(192.0.2.1), destination_ip: Some(2001:db8::1), source_port: Some(50000), destination_port: Some(443) })\n"
       "ZeekTls(TlsMetadata { log_metadata: LogMetadata { ts: MilliTime(2500), uid: Some(\"ct2\") }, crypto: "
       "TlsCryptoMetadata { cipher: Some(\"tls_dhe_dss_with_camellia_256_cbc_sha\"), version: Some(\"tlsv10\"), "
       "curve: None, key_exchange: None, certificate_auth: Some(Dsa { size: 0 }), bulk_cipher: Some(Other { size: 256, "
       "name: \"CAMELLIA\", curve: None }), hash: Some(Sha { size: 160 }) }, source_ip: Some(192.0.2.1), "
       "destination_ip: Some(192.0.2.2), source_port: Some(50001), destination_port: Some(443) })"},
      {"x509",
       R"({"ts":1700000000,"fingerprint":"AB:CD:EF","certificate.version":3,"certificate.serial":"0A1B","certificate.subject":"CN=Test Server, O=Test Org,C=DE","certificate.issuer":"CN=Test CA","certificate.not_valid_before":1600000000,"certificate.not_valid_after":1900000000.5,"certificate.key_alg":"rsaEncryption","certificate.sig_alg":"sha256WithRSAEncryption","certificate.key_type":"rsa","certificate.key_length":2048,"certificate.exponent":"65537","san.dns":["www.Example.com"],"basic_constraints.ca":false})"
       "\n",
       "ZeekX509(X509CryptoMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000000), uid: None }, "
       "fingerprint: [171, 205, 239], subject_cn: {\"CommonName\": \"test server\", \"OrganizationName\": \"test org\", "
       "\"CountryName\": \"de\"}, issuer_cn: {\"CommonName\": \"test ca\"}, serial: \"0a1b\", valid_from: "
       "MilliTime(1600000000000), valid_to: MilliTime(1900000000500), signature_algorithm: Rsa { size: 0 }, "
       "pubkey_algorithm: Rsa { size: 2048 }, exponent: Some(65537), san_dns: [\"www.example.com\"], is_ca: "
       "Some(false) })"},
      {"http, password never shown",
       R"({"ts":3,"uid":"Ch1","id.orig_h":"10.1.1.1","id.resp_h":"10.1.1.2","id.orig_p":1234,"id.resp_p":80,"method":"GET","host":"Intranet.Local","uri":"/login","username":"alice","password":"Hunter2"})"
       "\n",
       "ZeekHttp(HttpMetadata { log_metadata: LogMetadata { ts: MilliTime(3000), uid: Some(\"ch1\") }, source_ip: "
       "10.1.1.1, destination_ip: 10.1.1.2, source_port: 1234, destination_port: 80, method: Some(\"get\"), "
       "host: Some(\"intranet.local\") })"},
      {"crlf, blank and padded lines", "\r\n  " + kDns + " \t\r\n\r\n\u3000" + kDns + "\u2003",
       kDnsText + "\n" + kDnsText},
      {"keys in capitals are read lower-cased",
       R"({"TS":1700000000.123,"UID":"C1x9","ID.ORIG_H":"10.0.0.5","ID.RESP_H":"10.0.0.53","ID.ORIG_P":53000,"ID.RESP_P":53,"PROTO":"UDP","QUERY":"INTRANET"})",
       kDnsText},
      {"full Unicode lower-casing",
       R"({"ts":0,"uid":"ÀΣ","id.orig_h":"::1","id.resp_h":"::1","id.orig_p":1,"id.resp_p":2,"query":"ΟΔΟΣ İ"})",
       "ZeekDns(DnsMetadata { log_metadata: LogMetadata { ts: MilliTime(0), uid: Some(\"àς\") }, source_ip: ::1, "
       "destination_ip: ::1, source_port: 1, destination_port: 2, proto: None, query: Some(\"οδος i\\u{307}\") })"},
      {"invalid UTF-8 becomes a replacement character",
       "{\"ts\":0,\"uid\":\"A\xff\",\"id.orig_h\":\"::1\",\"id.resp_h\":\"::1\",\"id.orig_p\":1,\"id.resp_p\":2,\"query\":\"q\"}",
       "ZeekDns(DnsMetadata { log_metadata: LogMetadata { ts: MilliTime(0), uid: Some(\"a\uFFFD\") }, source_ip: ::1, "
       "destination_ip: ::1, source_port: 1, destination_port: 2, proto: None, query: Some(\"q\") })"},
      {"no kind in the first ten lines", std::string(10, '\n') + kDns, "none"},
      {"only blank lines after detection fails", "  \n\n", "none"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(read_log(row.log), row.want);
  }
}

TEST(NetworkLogRead, OneBadLineFailsTheWholeLog) {
  const std::string http =
      R"({"ts":3,"uid":"h","id.orig_h":"10.1.1.1","id.resp_h":"10.1.1.2","id.orig_p":1,"id.resp_p":80,"method":"get"})";
  const std::string x509 =
      R"({"ts":1,"fingerprint":"ab","certificate.not_valid_before":2,"certificate.not_valid_after":3})";
  struct Row {
    std::string name;
    std::string log;
    std::string message;
  };
  // One failing line turns the whole result into an error, and the message names the kind detected
  // from the log, not the kind of the bad line, as the dns row with a non-dns line shows.
  const std::vector<Row> rows = {
      {"http line that is not JSON", http + "\n{not json\n" + http, "Invalid JSON in Http log"},
      {"http line without a required key", http + "\n" + R"({"method":"get","uid":"x"})" + "\n" + http,
       "Invalid JSON in Http log"},
      {"dns log with a line of another kind", kDns + "\n" + R"({"ts":1,"query":"x"})", "Error parsing DNS log"},
      {"ssl line with a bad port",
       R"({"ts":1,"uid":"u","id.orig_h":"::1","id.resp_h":"::1","id.orig_p":1,"id.resp_p":70000,"cipher":"x"})",
       "Invalid JSON in TLS log"},
      {"x509 line with a duplicate key", x509 + "\n" + R"({"ts":1,"ts":1,"fingerprint":"ab"})",
       "Invalid JSON in X509 log"},
      {"x509 fingerprint that is not hexadecimal",
       x509 + "\n" +
           R"({"ts":1,"fingerprint":"xy:zz","certificate.not_valid_before":2,"certificate.not_valid_after":3})",
       "Failed to convert X509 metadata"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(error_message(row.log), row.message);
  }
  // The cause is kept with the line's number, the line's values are not.
  auto r = NetworkLogMatchAndExtract::extract_from_zeek_log(
      as_bytes(http + "\n" + R"({"ts":3,"uid":"h","id.orig_h":"10.1.1.1","password":["Hunter2"]})"));
  ASSERT_FALSE(r.has_value());
  // The search uses the lower-cased spelling, the form in which line text is read.
  EXPECT_EQ(r.error().text_form().find("hunter2"), std::string::npos);
  // The path is empty because the log came as bytes with no file name; lines are counted from 1.
  EXPECT_EQ(
      r.error().text_form(),
      "NetworkLogError { message: \"Invalid JSON in Http log\", cause: LogLineError { path: \"\", line: 2, cause: "
      "RecordReadError { message: \"invalid type: sequence, expected a string\" } } }");
  // Also when the first line is the bad one.
  auto first = NetworkLogMatchAndExtract::extract_from_zeek_log(as_bytes("\n" + std::string(R"({"query":"x"})")));
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().text_form(),
            "NetworkLogError { message: \"Error parsing DNS log\", cause: LogLineError { path: \"\", line: 2, cause: "
            "RecordReadError { message: \"missing field `ts`\" } } }");
}

TEST(NetworkLogRead, EveryLineIsReadAsTheDetectedKind) {
  // An http line holds every key a dns record needs, so after a deciding
  // dns line it reads as a dns record without proto or query.
  const std::string http =
      R"({"ts":3,"uid":"h","id.orig_h":"10.1.1.1","id.resp_h":"10.1.1.2","id.orig_p":1,"id.resp_p":80,"method":"get"})";
  // The second record keeps the http line's ts of 3 seconds as 3000 ms and its ports, and gets
  // proto: None and query: None for the keys the line lacks.
  EXPECT_EQ(read_log(kDns + "\n" + http),
            kDnsText +
                "\nZeekDns(DnsMetadata { log_metadata: LogMetadata { ts: MilliTime(3000), uid: Some(\"h\") }, "
                "source_ip: 10.1.1.1, destination_ip: 10.1.1.2, source_port: 1, destination_port: 80, proto: None, "
                "query: None })");
}

TEST(NetworkLogRead, ThousandLinesKeepTheirOrder) {
  std::string log;
  // A thousand tls lines with uids c0 to c999; checking each uid against its index shows records
  // come out in line order, none dropped or repeated.
  for (int i = 0; i < 1000; ++i) {
    log +=
        R"({"ts":)" + std::to_string(i) + R"(,"uid":"c)" + std::to_string(i) +
        R"(","id.orig_h":"10.0.0.1","id.resp_h":"10.0.0.2","id.orig_p":1,"id.resp_p":443,"cipher":"TLS_AES_128_GCM_SHA256"})"
        "\n";
  }
  auto r = NetworkLogMatchAndExtract::extract_from_zeek_log(as_bytes(log));
  ASSERT_TRUE(r.has_value() && *r);
  const auto& records = (*r)->as_network_metadata()->zeek;
  ASSERT_EQ(records.size(), 1000u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& tls = std::get<quendrel::model::TlsMetadata>(records[i].record);
    ASSERT_EQ(tls.log_metadata.uid, "c" + std::to_string(i));
  }
}

TEST(NetworkLogExtract, ReadsEveryContentItem) {
  // Two PEM blocks whose decoded bodies are logs: each is read, and the
  // records are joined in block order.
  const std::string pem =
      "-----BEGIN LOG-----\n"
      "eyJ0cyI6MSwidWlkIjoiYSIsImlkLm9yaWdfaCI6IjEuMS4xLjEiLCJpZC5yZXNwX2giOiIyLjIuMi4yIiwiaWQub3JpZ19wIjox"
      "LCJpZC5yZXNwX3AiOjUzLCJxdWVyeSI6Im9uZSJ9\n"
      "-----END LOG-----\n"
      "-----BEGIN LOG-----\n"
      "eyJ0cyI6MiwidWlkIjoiYiIsImlkLm9yaWdfaCI6IjEuMS4xLjEiLCJpZC5yZXNwX2giOiIyLjIuMi4yIiwiaWQub3JpZ19wIjox"
      "LCJpZC5yZXNwX3AiOjUzLCJxdWVyeSI6InR3byJ9\n"
      "-----END LOG-----\n";
  engine_test::TextReader reader(pem);
  quendrel::engine::FileContext context;
  auto r = NetworkLogMatchAndExtract{}.extract("logs.pem", reader, context);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(*r);
  // extract() runs on the reader and its context rather than raw bytes, so it finds both PEM
  // blocks and reads each block's body as its own log.
  const auto& records = (*r)->as_network_metadata()->zeek;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(std::get<quendrel::model::DnsMetadata>(records[0].record).query, "one");
  EXPECT_EQ(std::get<quendrel::model::DnsMetadata>(records[1].record).query, "two");

  // The records before a bad line are kept, its failure dropped; a log
  // whose first record line fails gives nothing, without an error.
  struct Row {
    std::string log;
    std::size_t records;
  };
  for (const Row& row : {Row{kDns + "\n{oops\n" + kDns, 1}, Row{"{\"query\":\"x\"}\n" + kDns, 0}}) {
    SCOPED_TRACE(row.log);
    engine_test::TextReader bad(row.log);
    quendrel::engine::FileContext bad_context;
    auto got = NetworkLogMatchAndExtract{}.extract("bad.log", bad, bad_context);
    ASSERT_TRUE(got.has_value());
    // A null result counts as zero records, so the second row passes only when extract returns an
    // empty success; extract_from_zeek_log returns an error for such a log instead.
    EXPECT_EQ(*got ? (*got)->as_network_metadata()->zeek.size() : 0u, row.records);
  }
}

TEST(NetworkLogLowerCase, LargeTextsAreMappedWhole) {
  // More than one ICU piece: nothing may be lost or repeated at the seams,
  // and the final sigma still sees its word's end.
  const std::string line = "{\"QUERY\":\"ΑΣ\",\"X\":\"ΣΑ\"}\n";
  const std::string want_line = "{\"query\":\"ας\",\"x\":\"σα\"}\n";
  std::string text, want;
  // Lines are appended until the text reaches 17 << 20 = 17,825,792 bytes; each line holds
  // two-byte Greek letters, so piece boundaries fall both inside characters and next to a sigma.
  while (text.size() < (std::size_t{17} << 20)) {
    text += line;
    want += want_line;
  }
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing both 17 MiB strings.
  EXPECT_TRUE(unicode_lower_case(text) == want);
  EXPECT_EQ(unicode_lower_case(""), "");
}

TEST(NetworkLogLowerCase, AsciiLinesAreLoweredAsTheFullMappingLowersThem) {
  // An ASCII line is folded eight bytes at a time and its last bytes one by
  // one: every printable character at every offset of a word.
  std::string printable;
  // All 95 printable ASCII characters, from space (0x20) to tilde (0x7E).
  for (char c = ' '; c <= '~'; ++c) printable += c;
  // Prefixes of 0 to 15 'Q' bytes move each printable character through every offset of two
  // eight-byte words.
  for (std::size_t shift = 0; shift < 16; ++shift) {
    SCOPED_TRACE(shift);
    const std::string uid = std::string(shift, 'Q') + printable;
    std::string escaped;
    for (char c : uid) {
      // Quotes and backslashes are escaped so the uid stays a valid JSON string whose parsed value
      // is `uid` again.
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    auto r = NetworkLogMatchAndExtract::extract_from_zeek_log(as_bytes(
        R"({"ts":0,"uid":")" + escaped +
        R"(","id.orig_h":"::1","id.resp_h":"::1","id.orig_p":1,"id.resp_p":2,"query":"ABCDEFGHIJKLMNOPQRSTUVWXYZ"})"));
    ASSERT_TRUE(r.has_value() && *r);
    const auto& dns = std::get<quendrel::model::DnsMetadata>((*r)->as_network_metadata()->zeek.at(0).record);
    // Lower-casing leaves the escaped characters unchanged, so the parsed uid must equal the full
    // mapping of the raw text.
    EXPECT_EQ(dns.log_metadata.uid, unicode_lower_case(uid));
    EXPECT_EQ(dns.query, "abcdefghijklmnopqrstuvwxyz");
  }
}

}  // namespace
