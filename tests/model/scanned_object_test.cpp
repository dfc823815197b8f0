/*
 * Checks that the scanned-object model types serialize byte for byte, both to compact JSON and to
 * a debug-style text form. Each test builds a value and compares `to_json` with a literal. It then
 * checks that the JSON survives `test_support::json_round_trips` and compares `to_text` with a
 * second literal. Optional fields appear as a plain value or `null` in JSON, but as `Some(...)` or
 * `None` in text. Two further tests check `variant_name` on `OnPremAgentScannedObject` and that
 * copying an object yields an independent value.
 */
#include "model/scanned_object.hpp"

#include <gtest/gtest.h>

#include "common/render.hpp"
#include "support/json_oracle.hpp"

namespace {

using quendrel::common::to_json;
using quendrel::common::to_text;
using quendrel::model::CryptographicAlgorithm;
using quendrel::model::PermissionFlag;

// Builds the `FileInfo` shared by two tests. It has a size and an owning user, but no group and an
// empty everyone list; the tuple order is user, group, everyone, as the expected JSON keys
// confirm.
quendrel::model::FileInfo server_pem_info() {
  quendrel::model::FileInfo info;
  info.file_path = "C:\\certs\\server.pem";
  info.file_size = 1234;
  info.file_permissions =
      quendrel::model::Permissions{{"S-1-5-32-544", "BUILTIN\\Administrators", {}}, std::nullopt, {}};
  info.modification_unix_millis = 1700000000000;
  return info;
}

// Pins the whole wire form of a certificate object. The outer key is the variant name, the
// metadata key is lowercase `"certificate"`, and each algorithm nests as `{"sha":{"size":256}}`.
// The fingerprint is written as an array of decimal byte values.
TEST(ScannedObject, CertificateExampleByteForByte) {
  quendrel::model::CertificateMetadata cert;
  // `subject_cn` is an optional, so it must be engaged with an empty `TextMap` first; calling
  // `->insert_or_assign` on a disengaged optional would be undefined behaviour.
  cert.subject_cn = quendrel::common::TextMap{};
  cert.subject_cn->insert_or_assign("CommonName", "server");
  cert.issuer_cn = quendrel::common::TextMap{};
  cert.issuer_cn->insert_or_assign("CommonName", "ca");
  cert.serial = "0x0A1B";
  cert.valid_from_unix_millis = 1700000000000;
  cert.valid_to_unix_millis = 1731536000000;
  cert.signature_algorithm = CryptographicAlgorithm::Sha{.size = 256};
  cert.pubkey_algorithm = CryptographicAlgorithm::Rsa{.size = 2048};
  cert.fingerprint = quendrel::common::Bytes{18,  52,  86,  120, 154, 188, 222, 240, 17, 34, 51, 68, 85, 102, 119, 136,
                                             153, 170, 187, 204, 221, 238, 255, 0,   1,  2,  3,  4,  5,  6,   7,   8};

  // The nesting is: the agent object holds a `FilesystemScannedObject`, which pairs the file info
  // with a `CryptographicMetadata` whose alternative is `Certificate`.
  const quendrel::model::OnPremAgentScannedObject object{quendrel::model::FilesystemScannedObject{
      server_pem_info(),
      quendrel::model::CryptographicMetadata{quendrel::model::CryptographicMetadata::Certificate{cert}}}};
  EXPECT_EQ(object.variant_name(), "Filesystem");

  // The C++ path holds single backslashes, and the JSON writer escapes each one as `\\`, which is
  // what the raw literal below shows.
  const std::string json = to_json(object);
  EXPECT_EQ(
      json,
      R"({"Filesystem":{"file_info":{"file_path":"C:\\certs\\server.pem","file_size":1234,"file_permissions":)"
      R"({"user":{"id":"S-1-5-32-544","name":"BUILTIN\\Administrators","flags":[]},"group":null,"everyone":[]},)"
      R"("modification_unix_millis":1700000000000},"metadata":{"certificate":{"subject_cn":{"CommonName":"server"},)"
      R"("issuer_cn":{"CommonName":"ca"},"serial":"0x0A1B","valid_from_unix_millis":1700000000000,)"
      R"("valid_to_unix_millis":1731536000000,"signature_algorithm":{"sha":{"size":256}},)"
      R"("pubkey_algorithm":{"rsa":{"size":2048}},"fingerprint":[18,52,86,120,154,188,222,240,17,34,51,68,85,)"
      R"(102,119,136,153,170,187,204,221,238,255,0,1,2,3,4,5,6,7,8]}}}})");
  EXPECT_TRUE(test_support::json_round_trips(json));

  // The text form prints non-optional fields such as `serial` bare and optional ones wrapped in
  // `Some(...)`. The path keeps its backslashes escaped, as in JSON.
  EXPECT_EQ(to_text(object),
            R"(Filesystem(FilesystemScannedObject { file_info: FileInfo { file_path: "C:\\certs\\server.pem", )"
            R"(file_size: Some(1234), file_permissions: Some(Permissions { user: OwnerAndFlags { id: "S-1-5-32-544", )"
            R"(name: "BUILTIN\\Administrators", flags: [] }, group: None, everyone: [] }), )"
            R"(modification_unix_millis: 1700000000000 }, metadata: Certificate(CertificateMetadata { )"
            R"(subject_cn: Some({"CommonName": "server"}), issuer_cn: Some({"CommonName": "ca"}), serial: "0x0A1B", )"
            R"(valid_from_unix_millis: 1700000000000, valid_to_unix_millis: 1731536000000, )"
            R"(signature_algorithm: Sha { size: 256 }, pubkey_algorithm: Rsa { size: 2048 }, )"
            R"(fingerprint: Some([18, 52, 86, 120, 154, 188, 222, 240, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, )"
            R"(187, 204, 221, 238, 255, 0, 1, 2, 3, 4, 5, 6, 7, 8]) }) }))");
}

// Each case checks JSON and text together: unset optionals, quote escaping, the largest `uint64`
// size, named permission flags, and a path that is not valid UTF-8.
TEST(ScannedObject, FileInfoEdgeCases) {
  quendrel::model::FileInfo bare;
  bare.file_path = "C:\\a \"b\".pem";
  // `lossy` never sets this field, yet its expected output shows 0, so a default-constructed
  // `FileInfo` holds a time of 0.
  bare.modification_unix_millis = 0;

  quendrel::model::FileInfo full;
  full.file_path = "/srv/key.pem";
  // `18446744073709551615` is the `uint64` maximum, and the JSON must print it as that exact
  // integer.
  full.file_size = 18446744073709551615ull;
  // Flags serialize by name in JSON (`"Read"`) and bare in text (`Read`), and they keep their
  // insertion order.
  full.file_permissions =
      quendrel::model::Permissions{{"1000", "alice", {PermissionFlag::Read, PermissionFlag::Write}},
                                   quendrel::model::OwnerAndFlags{"100", "users", {PermissionFlag::Execute}},
                                   {PermissionFlag::Read}};
  full.modification_unix_millis = 5;

  quendrel::model::FileInfo lossy;
  // Byte `0xC3` opens a two-byte UTF-8 sequence, but `0x28` (`'('`) is not a continuation byte.
  // The expected output therefore holds U+FFFD (`EF BF BD`) followed by the kept `'('`, and the
  // line feed is escaped as `\n`.
  lossy.file_path = std::string("/tmp/k\xC3\x28\n.pem");

  // `what` labels each case in failure output through `SCOPED_TRACE`.
  struct Case {
    const char* what;
    quendrel::model::FileInfo info;
    std::string json;
    std::string text;
  };
  const Case cases[] = {
      {"no size, no permissions, quoted name", bare,
       R"({"file_path":"C:\\a \"b\".pem","file_size":null,"file_permissions":null,"modification_unix_millis":0})",
       R"(FileInfo { file_path: "C:\\a \"b\".pem", file_size: None, file_permissions: None, modification_unix_millis: 0 })"},
      {"every flag, a group, largest size", full,
       R"({"file_path":"/srv/key.pem","file_size":18446744073709551615,"file_permissions":{"user":{"id":"1000",)"
       R"("name":"alice","flags":["Read","Write"]},"group":{"id":"100","name":"users","flags":["Execute"]},)"
       R"("everyone":["Read"]},"modification_unix_millis":5})",
       R"(FileInfo { file_path: "/srv/key.pem", file_size: Some(18446744073709551615), file_permissions: )"
       R"(Some(Permissions { user: OwnerAndFlags { id: "1000", name: "alice", flags: [Read, Write] }, )"
       R"(group: Some(OwnerAndFlags { id: "100", name: "users", flags: [Execute] }), everyone: [Read] }), )"
       R"(modification_unix_millis: 5 })"},
      {"path not UTF-8, with a line feed", lossy,
       "{\"file_path\":\"/tmp/k\xEF\xBF\xBD(\\n.pem\",\"file_size\":null,\"file_permissions\":null,"
       "\"modification_unix_millis\":0}",
       "FileInfo { file_path: \"/tmp/k\xEF\xBF\xBD(\\n.pem\", file_size: None, file_permissions: None, "
       "modification_unix_millis: 0 }"},
  };
  // `SCOPED_TRACE` attaches the case label to every failure raised inside this loop iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string json = to_json(c.info);
    EXPECT_EQ(json, c.json);
    EXPECT_TRUE(test_support::json_round_trips(json));
    EXPECT_EQ(to_text(c.info), c.text);
  }
}

// A network object carries a list of Zeek records; here the list holds one DNS record. In JSON
// each record is tagged with `"$type":"zeek_dns"` and its `ts` is rendered as the `MilliTime` ISO
// text. In text the same `ts` shows the raw count `MilliTime(1700000000123)`, and the IPs appear
// unquoted.
TEST(ScannedObject, NetworkEnvelopeHoldsOneZeekRecord) {
  quendrel::model::DnsMetadata dns;
  dns.log_metadata = {quendrel::model::MilliTime{1700000000123}, "c1x9"};
  dns.source_ip = *quendrel::common::IpAddress::parse("::1");
  // Dereferencing the result of `parse` assumes these literals always parse.
  dns.destination_ip = *quendrel::common::IpAddress::parse("10.0.0.53");
  dns.source_port = 53000;
  dns.destination_port = 53;

  quendrel::model::FileInfo info;
  info.file_path = "C:\\zeek\\dns.log";
  info.file_size = 10;
  info.modification_unix_millis = 1700000000000;

  // The inner braces build the record list with a single `ZeekMetadata` element, which becomes the
  // one-element `"zeek"` array. The unset `proto` and `query` come out as `null` and `None`.
  const quendrel::model::OnPremAgentScannedObject object{quendrel::model::NetworkLogScannedObject{
      info, quendrel::model::CryptographicNetworkMetadata{{quendrel::model::ZeekMetadata{dns}}}}};
  EXPECT_EQ(object.variant_name(), "Network");
  const std::string json = to_json(object);
  EXPECT_EQ(json, R"({"Network":{"file_info":{"file_path":"C:\\zeek\\dns.log","file_size":10,"file_permissions":null,)"
                  R"("modification_unix_millis":1700000000000},"metadata":{"zeek":[{"$type":"zeek_dns","log_metadata":)"
                  R"({"ts":"20231114T221320.123Z","uid":"c1x9"},"source_ip":"::1","destination_ip":"10.0.0.53",)"
                  R"("source_port":53000,"destination_port":53,"proto":null,"query":null}]}}})");
  EXPECT_TRUE(test_support::json_round_trips(json));
  EXPECT_EQ(to_text(object),
            R"(Network(NetworkLogScannedObject { file_info: FileInfo { file_path: "C:\\zeek\\dns.log", )"
            R"(file_size: Some(10), file_permissions: None, modification_unix_millis: 1700000000000 }, )"
            R"(metadata: Zeek([ZeekDns(DnsMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000123), )"
            R"(uid: Some("c1x9") }, source_ip: ::1, destination_ip: 10.0.0.53, source_port: 53000, )"
            R"(destination_port: 53, proto: None, query: None })]) }))");
}

// Mutates nested data in a copy and checks that the original is unchanged. The copy reaches
// through the variant, through optional permissions and through the optional fingerprint bytes.
TEST(ScannedObject, CopiesAreDeep) {
  quendrel::model::PublicKeyMetadata pk;
  pk.fingerprint = quendrel::common::Bytes{1};
  const quendrel::model::OnPremAgentScannedObject original{quendrel::model::FilesystemScannedObject{
      server_pem_info(),
      quendrel::model::CryptographicMetadata{quendrel::model::CryptographicMetadata::PublicKey{pk}}}};
  quendrel::model::OnPremAgentScannedObject copy = original;
  // `std::get` throws `std::bad_variant_access` if the alternative differs; here the object was
  // built as `Filesystem`.
  auto& rec = std::get<quendrel::model::FilesystemScannedObject>(copy.object);
  rec.file_info.file_permissions->user.flags.push_back(PermissionFlag::Read);
  // `metadata.value` is the variant, and the `PublicKey` alternative's own `.value` holds the
  // `PublicKeyMetadata`.
  std::get<quendrel::model::CryptographicMetadata::PublicKey>(rec.metadata.value).value.fingerprint->push_back(2);
  const auto& kept = std::get<quendrel::model::FilesystemScannedObject>(original.object);
  EXPECT_TRUE(kept.file_info.file_permissions->user.flags.empty());
  EXPECT_EQ(*std::get<quendrel::model::CryptographicMetadata::PublicKey>(kept.metadata.value).value.fingerprint,
            quendrel::common::Bytes{1});
}

// `HostInfo` fields are not optional, so empty strings and an empty `ips` list serialize as `""`
// and `[]`, never `null`.
TEST(HostInfo, BothForms) {
  struct Case {
    quendrel::model::HostInfo host;
    std::string json;
    std::string text;
  };
  const Case cases[] = {
      {{"4c4c4544-0042", "WS-01", {"10.0.0.5", "fe80::1"}, "Windows 10 Pro 22H2"},
       R"({"id":"4c4c4544-0042","hostname":"WS-01","ips":["10.0.0.5","fe80::1"],"os_string":"Windows 10 Pro 22H2"})",
       R"(HostInfo { id: "4c4c4544-0042", hostname: "WS-01", ips: ["10.0.0.5", "fe80::1"], os_string: "Windows 10 Pro 22H2" })"},
      {{"", "h", {}, ""},
       R"({"id":"","hostname":"h","ips":[],"os_string":""})",
       R"(HostInfo { id: "", hostname: "h", ips: [], os_string: "" })"},
  };
  for (const auto& c : cases) {
    const std::string json = to_json(c.host);
    EXPECT_EQ(json, c.json);
    EXPECT_TRUE(test_support::json_round_trips(json));
    EXPECT_EQ(to_text(c.host), c.text);
  }
}

}  // namespace
