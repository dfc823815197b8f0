// Reading single Zeek log lines into raw records.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/zeek_records.hpp"

namespace {

using namespace quendrel::network::zeek;

// The six connection members that DNS, TLS and HTTP lines all require, kept without braces so
// tests can wrap them, add members after them or replace one in place; its ts reads back as
// 1700000000123 milliseconds.
const std::string kDnsConn =
    R"("ts":1700000000.123,"uid":"c1","id.orig_h":"10.0.0.5","id.resp_h":"10.0.0.53","id.orig_p":53000,"id.resp_p":53)";

// Adds extra after a comma only when it is non-empty, so dns_with("") is the smallest valid DNS
// line and dns_with(R"("uid":"c1")") repeats a known key.
std::string dns_with(const std::string& extra) { return "{" + kDnsConn + (extra.empty() ? "" : "," + extra) + "}"; }

// The ordered required members of an x509 line, with room for more.
std::string x509_with(const std::string& extra) {
  // The three required times are small positive integers, so they pass the millisecond rule and
  // leave the outcome to whatever extra adds.
  return R"({"ts":1,"fingerprint":"ab","certificate.not_valid_before":2,"certificate.not_valid_after":3)" +
         (extra.empty() ? std::string() : "," + extra) + "}";
}

// The expected result of one read; error is matched as a substring, so an empty error accepts any
// failure, since find("") returns 0.
struct Outcome {
  bool ok;
  std::string error;  // a part of the message when not ok
};

// Works for any record type read with RecordReadError; the streamed text is built only when the
// assertion fails, so error() is reached only on a failed read, and ASSERT_FALSE returns before
// error() could be taken from a success.
template <class R> void expect_outcome(const quendrel::common::Result<R, RecordReadError>& r, const Outcome& want) {
  if (want.ok) {
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find(want.error), std::string::npos) << r.error().message;
  }
}

TEST(ZeekRecordReader, TimestampsFollowTheMillisecondRule) {
  // A set millis expects success with exactly that many milliseconds; nullopt expects failure with
  // error as part of the message.
  struct Row {
    std::string ts;
    std::optional<std::uint64_t> millis;
    std::string error;
  };
  // The u64 ceiling is 18446744073709551615, so 18446744073709548 seconds times 1000 still fits
  // and 18446744073709552 does not; 1e400 is beyond double range and fails with "out of range"
  // instead of "too large"; 1.0005 and 2.0005 round in opposite directions, so rounding follows
  // the binary value, not the decimal text.
  const std::vector<Row> rows = {
      {"0", 0, ""},
      {"-0", 0, ""},
      {"-0.0", 0, ""},
      {"1700000000.123", 1700000000123, ""},
      {"1.5e3", 1500000, ""},
      // The fraction is taken in binary: just below, and just above, half a millisecond.
      {"1.9996", 2000, ""},
      {"1.0005", 1000, ""},
      {"2.0005", 2001, ""},
      {"18446744073709548", 18446744073709548000ull, ""},
      {"18446744073709552", std::nullopt, "timestamp too large"},
      {"1e300", std::nullopt, "timestamp too large"},
      {"18446744073709551616", std::nullopt, "timestamp too large"},
      {"-0.5", std::nullopt, "timestamp before Unix epoch"},
      {"-1", std::nullopt, "timestamp before Unix epoch"},
      {R"("1")", std::nullopt, "invalid type"},
      {"null", std::nullopt, "invalid type"},
      {"true", std::nullopt, "invalid type"},
      {"1e400", std::nullopt, "out of range"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ts);
    // ts goes first and every other member is fixed and valid, so only the timestamp decides the
    // outcome.
    const std::string line =
        "{\"ts\":" + row.ts + R"(,"uid":"c","id.orig_h":"1.2.3.4","id.resp_h":"::1","id.orig_p":1,"id.resp_p":2})";
    auto r = read_dns_record(line);
    if (row.millis) {
      // The message is built only on failure, so error() is never called on a record.
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(r->ts, *row.millis);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().message.find(row.error), std::string::npos) << r.error().message;
    }
  }
  // The certificate validity times use the same rule.
  auto cert = read_x509_record(
      R"({"ts":1,"fingerprint":"ab","certificate.not_valid_before":-2,"certificate.not_valid_after":3})");
  // A negative validity time fails with exactly the epoch message, with no field name added to it.
  ASSERT_FALSE(cert.has_value());
  EXPECT_EQ(cert.error().message, "timestamp before Unix epoch");
}

// Ports must be JSON integers from 0 to 65535: 80.0, and even -0, which ts accepts, fail as u16,
// while "80" is the wrong JSON type. Addresses must be plain IPv4 or IPv6 text; a leading zero
// octet, a trailing space, brackets, a zone suffix or a prefix length are syntax errors, and a
// non-string gives "expected IP address".
TEST(ZeekRecordReader, ConnectionFieldKinds) {
  struct Row {
    std::string member;  // replaces one connection member
    Outcome want;
  };
  const std::vector<Row> rows = {
      {R"("id.orig_p":65535)", {true, ""}},
      {R"("id.orig_p":0)", {true, ""}},
      {R"("id.orig_p":65536)", {false, "u16"}},
      {R"("id.orig_p":-1)", {false, "u16"}},
      {R"("id.orig_p":80.0)", {false, "u16"}},
      {R"("id.orig_p":-0)", {false, "u16"}},
      {R"("id.orig_p":"80")", {false, "invalid type"}},
      {R"("id.resp_h":"2001:db8::1")", {true, ""}},
      {R"("id.resp_h":"::ffff:192.0.2.1")", {true, ""}},
      {R"("id.resp_h":"010.0.0.1")", {false, "invalid IP address syntax"}},
      {R"("id.resp_h":"10.0.0.1 ")", {false, "invalid IP address syntax"}},
      {R"("id.resp_h":"[::1]")", {false, "invalid IP address syntax"}},
      {R"("id.resp_h":"fe80::1%eth0")", {false, "invalid IP address syntax"}},
      {R"("id.resp_h":"::1/128")", {false, "invalid IP address syntax"}},
      {R"("id.resp_h":5)", {false, "expected IP address"}},
      {R"("id.resp_h":null)", {false, "expected IP address"}},
      {R"("uid":null)", {false, "invalid type"}},
      {R"("uid":7)", {false, "invalid type"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.member);
    // The key is the member text up to its first colon, quotes included, e.g. "\"id.orig_p\"";
    // keys hold no colon, so colons inside an IPv6 value do not cut it short.
    const std::string key = row.member.substr(0, row.member.find(':'));
    std::string conn = kDnsConn;
    const auto at = conn.find(key);
    // The member ends at the next comma; the last one, id.resp_p, has none, so it runs to the end
    // of the string. This holds only while no kDnsConn value contains a comma.
    const auto end = conn.find(',', at);
    conn.replace(at, (end == std::string::npos ? conn.size() : end) - at, row.member);
    expect_outcome(read_dns_record("{" + conn + "}"), row.want);
  }
  // The unchanged members read back as given: the origin address prints in dotted form and port
  // 53000 fits u16.
  auto v6 = read_dns_record(dns_with(""));
  ASSERT_TRUE(v6.has_value());
  EXPECT_EQ(v6->id_orig_h.to_string(), "10.0.0.5");
  EXPECT_EQ(v6->id_orig_p, 53000);
}

TEST(ZeekRecordReader, ObjectStructure) {
  struct Row {
    std::string name;
    std::string line;
    Outcome want;
  };
  // One opening bracket plus 127 from the loop gives 128 nested arrays; deep_bad reaches 129, one
  // past the depth accepted for a skipped value.
  std::string deep_ok = "[", deep_bad = "[";
  for (int i = 1; i < 128; ++i) deep_ok += "[";
  deep_ok += std::string(128, ']');
  for (int i = 1; i < 129; ++i) deep_bad += "[";
  deep_bad += std::string(129, ']');
  // Keys match exactly and case-sensitively, in any order; a known key may appear once only, even
  // when both values agree or the first is null, and an escaped spelling counts as the same key
  // once decoded. Unknown keys may repeat and their values are skipped, but must still be valid
  // JSON within the depth limit. The line holds one object, with only white space around it.
  const std::vector<Row> rows = {
      {"required keys in another order",
       R"({"id.resp_p":53,"id.orig_p":1,"id.resp_h":"::1","id.orig_h":"1.1.1.1","uid":"u","ts":3})",
       {true, ""}},
      {"key differing in case is unknown",
       R"({"UID":"u","ts":3,"id.orig_h":"1.1.1.1","id.resp_h":"::1","id.orig_p":1,"id.resp_p":2})",
       {false, "missing field `uid`"}},
      {"missing required key",
       R"({"uid":"u","id.orig_h":"1.1.1.1","id.resp_h":"::1","id.orig_p":1,"id.resp_p":2})",
       {false, "missing field `ts`"}},
      {"known key twice with equal values", dns_with(R"("uid":"c1")"), {false, "duplicate field `uid`"}},
      {"known key twice after null", dns_with(R"("query":null,"query":"a")"), {false, "duplicate field `query`"}},
      {"unknown key twice", dns_with(R"("x":1,"x":[2])"), {true, ""}},
      {"escaped key is a known key", dns_with(R"("\u0071uery":"a","query":"b")"), {false, "duplicate field `query`"}},
      {"unknown value nested 128 deep", dns_with("\"deep\":" + deep_ok), {true, ""}},
      {"unknown value nested 129 deep", dns_with("\"deep\":" + deep_bad), {false, "TooDeep"}},
      {"unknown value must be valid JSON", dns_with(R"("x":[1,])"), {false, ""}},
      {"query as null", dns_with(R"("query":null)"), {true, ""}},
      {"query as a number", dns_with(R"("query":1)"), {false, "invalid type"}},
      {"ttl element in fraction form", dns_with(R"("ttl":[1,2.5])"), {false, "u64"}},
      {"ttl negative element", dns_with(R"("ttl":[-1])"), {false, "u64"}},
      {"answers with a non-string element", dns_with(R"("answers":["a",1])"), {false, "invalid type"}},
      {"answers as a string", dns_with(R"("answers":"a")"), {false, "invalid type"}},
      {"white space around the object", " \t" + dns_with("") + " \r\n", {true, ""}},
      {"text after the object", dns_with("") + " x", {false, "trailing"}},
      {"two objects", dns_with("") + dns_with(""), {false, "trailing"}},
      {"trailing comma", "{" + kDnsConn + ",}", {false, ""}},
      {"a number", "5", {false, "expected struct RawDnsMetadata"}},
      {"a string", R"("query")", {false, "expected struct RawDnsMetadata"}},
      {"null", "null", {false, "expected struct RawDnsMetadata"}},
      {"empty text", "", {false, ""}},
      {"cut off", "{" + kDnsConn, {false, ""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    expect_outcome(read_dns_record(row.line), row.want);
  }
}

TEST(ZeekRecordReader, DnsOptionalFields) {
  auto bare = read_dns_record(dns_with(""));
  ASSERT_TRUE(bare.has_value());
  // With only the connection members given, all six optional DNS fields are empty.
  EXPECT_FALSE(bare->proto || bare->query || bare->qtype_name || bare->rcode_name || bare->answers || bare->ttl);

  // The escaped quote in query is unescaped, the largest u64 ttl is kept exactly, and the nested
  // unknown member is skipped whole.
  auto full = read_dns_record(dns_with(
      R"("proto":"udp","query":"a\"b","qtype_name":"A","rcode_name":"NOERROR","answers":["1.2.3.4","x"],"ttl":[60,18446744073709551615],"extra":{"a":[1,{"b":null}]})"));
  ASSERT_TRUE(full.has_value()) << full.error().message;
  EXPECT_EQ(full->ts, 1700000000123u);
  EXPECT_EQ(full->uid, "c1");
  EXPECT_EQ(full->id_resp_h.to_string(), "10.0.0.53");
  EXPECT_EQ(full->id_resp_p, 53);
  EXPECT_EQ(full->proto, "udp");
  EXPECT_EQ(full->query, "a\"b");
  EXPECT_EQ(full->qtype_name, "A");
  EXPECT_EQ(full->rcode_name, "NOERROR");
  EXPECT_EQ(full->answers, (std::vector<std::string>{"1.2.3.4", "x"}));
  EXPECT_EQ(full->ttl, (std::vector<std::uint64_t>{60, 18446744073709551615ull}));

  // An empty ttl array gives an engaged empty vector, which stays distinct from a missing ttl.
  auto empty_ttl = read_dns_record(dns_with(R"("ttl":[])"));
  ASSERT_TRUE(empty_ttl.has_value());
  EXPECT_EQ(empty_ttl->ttl, std::vector<std::uint64_t>{});
}

TEST(ZeekRecordReader, ValuesReadAlikeWhetherPlainOrNot) {
  // Plain values (printable ASCII strings without escapes, numbers,
  // literals, arrays of them) are read by hand, the rest by the JSON reader;
  // either way the outcome is the same, up to the reader's own errors.
  struct Row {
    std::string member;
    // On success this is query, answers and ttl joined by commas in that order; on failure it is
    // the whole message.
    std::string want;  // the query, answers or ttl read, or the error message
  };
  // Offsets count bytes from zero at the start of the line: "{" plus the 110-byte kDnsConn plus
  // "," puts each member at byte 112, so a value after "x": starts at 116, and an unexpected end
  // reports the line length, 125 for the cut query. A number too big for u64 is read as floating
  // point, so in ttl it fails as that type, while as an unknown value it is skipped.
  std::vector<Row> rows = {
      {R"("query":"abcdefgh")", "abcdefgh"},
      {R"("query":"abcdefg\"h")", "abcdefg\"h"},
      {R"("query":"abcdefgh\u00e9")", "abcdefgh\u00e9"},
      {"\"query\":\"abcdefgh\xe2\x82\xac\"", "abcdefgh\xe2\x82\xac"},
      {"\"query\":\"abcdefg\x01\"", "ControlCharacterInString at offset 128"},
      {"\"query\":\"abcdefghi\xff\"", "InvalidUtf8 at offset 130"},
      {R"("query":"abc)", "UnexpectedEnd at offset 125"},
      {R"("x":"\")", "UnexpectedEnd at offset 120"},
      {R"("x":01)", "InvalidNumber at offset 116"},
      {R"("x":1e+)", "InvalidNumber at offset 116"},
      {R"("x":tru)", "UnexpectedCharacter at offset 116"},
      {R"("x":123456789012345678901234567890)", ""},
      {R"("x":1234567890abcdefgh)", "expected `,` or `}` at offset 126"},
      {R"("ttl":[1, 2 ,3])", "1,2,3"},
      {R"("ttl":[1,"2"])", "invalid type: string, expected u64"},
      {R"("ttl":[18446744073709551616])", "invalid type: floating point, expected u64"},
      {R"("answers":[ "a" , "b\n" ])", "a,b\n"},
      {R"("answers":["a",null])", "invalid type: null, expected a string"},
  };
  // Many keys that are no field's, none taken for one.
  std::string unknown;
  // Each key is 1 to 12 copies of the letter picked by i % 12 followed by i itself; letters and
  // digits do not mix, so a key fixes its i and all 300 keys differ, and since each ends in digits
  // none matches a field.
  for (std::size_t i = 0; i < 300; ++i) {
    unknown +=
        (i == 0 ? "\"" : ",\"") + std::string(1 + i % 12, "abcdefghijkl"[i % 12]) + std::to_string(i) + "\":\"v\"";
  }
  rows.push_back({unknown, ""});
  for (const auto& row : rows) {
    // The trace is cut to 60 characters because the unknown-keys row runs to thousands.
    SCOPED_TRACE(row.member.substr(0, 60));
    auto r = read_dns_record(dns_with(row.member));
    // A failed read is compared in full, not as a substring.
    if (!r) {
      EXPECT_EQ(r.error().message, row.want);
      continue;
    }
    // A success with none of the three fields gives an empty got, which is what the unknown-keys
    // row expects.
    std::string got = r->query.value_or("");
    for (const auto& a : r->answers.value_or(std::vector<std::string>{})) got += (got.empty() ? "" : ",") + a;
    for (auto t : r->ttl.value_or(std::vector<std::uint64_t>{})) got += (got.empty() ? "" : ",") + std::to_string(t);
    EXPECT_EQ(got, row.want);
  }
}

// The exponent takes a JSON unsigned integer or a decimal string; a string may have a leading plus
// and leading zeros but no minus, space, point or hex prefix, and "" or "-" leave the field empty,
// as null and a missing key do. A string too large fails with the integer parser's message; any
// other number or JSON kind fails with the untagged enum message.
TEST(ZeekRecordReader, FlexibleUnsigned) {
  struct Row {
    std::string value;  // empty: the key is left out
    std::optional<std::uint64_t> exponent;
    std::string error;  // non-empty: the line fails with exactly this
  };
  const std::vector<Row> rows = {
      {"65537", 65537, ""},
      {R"("65537")", 65537, ""},
      {R"("+65537")", 65537, ""},
      {R"("0065537")", 65537, ""},
      {R"("18446744073709551615")", 18446744073709551615ull, ""},
      {R"("")", std::nullopt, ""},
      {R"("-")", std::nullopt, ""},
      {"null", std::nullopt, ""},
      {"", std::nullopt, ""},
      {R"("-65537")", std::nullopt, "invalid digit found in string"},
      {R"("+")", std::nullopt, "invalid digit found in string"},
      {R"("++1")", std::nullopt, "invalid digit found in string"},
      {R"(" 1")", std::nullopt, "invalid digit found in string"},
      {R"("1.0")", std::nullopt, "invalid digit found in string"},
      {R"("0x10")", std::nullopt, "invalid digit found in string"},
      {R"("999999999999999999999")", std::nullopt, "number too large to fit in target type"},
      {"-65537", std::nullopt, "data did not match any variant of untagged enum U64OrString"},
      {"65537.0", std::nullopt, "data did not match any variant of untagged enum U64OrString"},
      {"1e3", std::nullopt, "data did not match any variant of untagged enum U64OrString"},
      {"18446744073709551616", std::nullopt, "data did not match any variant of untagged enum U64OrString"},
      {"true", std::nullopt, "data did not match any variant of untagged enum U64OrString"},
      {"[1]", std::nullopt, "data did not match any variant of untagged enum U64OrString"},
      {R"({"a":1})", std::nullopt, "data did not match any variant of untagged enum U64OrString"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value.empty() ? "(missing)" : row.value);
    // The exponent member goes after the required ones, and an empty value leaves the key out.
    auto r = read_x509_record(x509_with(row.value.empty() ? "" : "\"certificate.exponent\":" + row.value));
    if (row.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(r->certificate_exponent, row.exponent);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, row.error);
    }
  }
  // key_length follows the same rule.
  auto len = read_x509_record(x509_with(R"("certificate.key_length":"2048")"));
  ASSERT_TRUE(len.has_value());
  EXPECT_EQ(len->certificate_key_length, 2048u);
}

TEST(ZeekRecordReader, ArrayForm) {
  struct Row {
    std::string name;
    std::string line;
    Outcome want;
  };
  // The six required connection members by position: ts, uid, the two addresses, then the two
  // ports, as the uid and id_resp_p read at the end of the test confirm.
  const std::string dns6 = R"([1,"u","1.1.1.1","::1",1,2)";
  // A DNS array may stop anywhere from six to twelve elements, the later fields left empty; fewer
  // than six fails with a message naming twelve, and a thirteenth element fails.
  const std::vector<Row> dns_rows = {
      {"six elements", dns6 + "]", {true, ""}},
      {"twelve elements", dns6 + R"(,"udp","q",null,null,["a"],[1]])", {true, ""}},
      {"thirteen elements", dns6 + R"(,"udp","q",null,null,["a"],[1],1])", {false, ""}},
      {"five elements", R"([1,"u","1.1.1.1","::1",1])", {false, "expected struct RawDnsMetadata with 12 elements"}},
      {"empty", "[]", {false, "expected struct RawDnsMetadata with 12 elements"}},
      {"null for a required field", R"([1,null,"1.1.1.1","::1",1,2])", {false, "invalid type"}},
      {"wrong kind", R"([1,"u","1.1.1.1","::1","1",2])", {false, "invalid type"}},
      {"trailing text", dns6 + "] x", {false, "trailing"}},
  };
  for (const auto& row : dns_rows) {
    SCOPED_TRACE(row.name);
    expect_outcome(read_dns_record(row.line), row.want);
  }
  // An x509 array must reach basic_constraints.ca: 15 to 17 elements.
  const std::vector<Row> x509_rows = {
      {"fourteen elements",
       R"([1,"ab",3,"01","cn=a","cn=b",2,3,"rsa","sha256withrsa","rsa",2048,65537,["a"]])",
       {false, "expected struct RawX509Metadata with 17 elements"}},
      {"fifteen elements",
       R"([1,"ab",3,"01","cn=a","cn=b",2,3,"rsa","sha256withrsa","rsa",2048,65537,["a"],true])",
       {true, ""}},
      {"seventeen elements",
       R"([1,"ab",3,"01","cn=a","cn=b",2,3,"rsa","sha256withrsa","rsa",2048,65537,["a"],true,false,true])",
       {true, ""}},
      {"eighteen elements",
       R"([1,"ab",3,"01","cn=a","cn=b",2,3,"rsa","sha256withrsa","rsa",2048,65537,["a"],true,false,true,1])",
       {false, ""}},
      {"eight elements",
       R"([1,"ab",null,null,null,null,2,3])",
       {false, "expected struct RawX509Metadata with 17 elements"}},
  };
  for (const auto& row : x509_rows) {
    SCOPED_TRACE(row.name);
    expect_outcome(read_x509_record(row.line), row.want);
  }

  // Eight elements: the seventh, proto, is null and stays empty, the eighth is query, and answers,
  // past the end, stays empty.
  auto dns = read_dns_record(dns6 + R"(,null,"q"])");
  ASSERT_TRUE(dns.has_value());
  EXPECT_EQ(dns->uid, "u");
  EXPECT_EQ(dns->id_resp_p, 2);
  EXPECT_FALSE(dns->proto);
  EXPECT_EQ(dns->query, "q");
  EXPECT_FALSE(dns->answers);

  // Fifteen elements end at basic_constraints.ca, so host_cert and client_cert are empty; the
  // thirteenth element is the exponent.
  auto x509 =
      read_x509_record(R"([1,"ab",3,"01","cn=a","cn=b",2,3,"rsa","sha256withrsa","rsa",2048,65537,["a"],true])");
  ASSERT_TRUE(x509.has_value());
  EXPECT_EQ(x509->certificate_exponent, 65537u);
  EXPECT_EQ(x509->basic_constraints_ca, true);
  EXPECT_FALSE(x509->host_cert);
  EXPECT_FALSE(x509->client_cert);
}

TEST(ZeekRecordReader, RequiredKeysOfEveryKind) {
  struct Kind {
    std::string name;
    std::string line;
    std::vector<std::string> required;
    // Captureless lambdas convert to this plain function pointer; each returns whether its read
    // succeeded and writes the message into its second argument only on failure.
    bool (*reads)(const std::string&, std::string&);
  };
  auto tls = [](const std::string& l, std::string& e) {
    auto r = read_tls_record(l);
    if (!r) e = r.error().message;
    return r.has_value();
  };
  auto http = [](const std::string& l, std::string& e) {
    auto r = read_http_record(l);
    if (!r) e = r.error().message;
    return r.has_value();
  };
  auto x509 = [](const std::string& l, std::string& e) {
    auto r = read_x509_record(l);
    if (!r) e = r.error().message;
    return r.has_value();
  };
  const std::vector<Kind> kinds = {
      {"tls", "{" + kDnsConn + "}", {"ts", "uid", "id.orig_h", "id.resp_h", "id.orig_p", "id.resp_p"}, tls},
      {"http", "{" + kDnsConn + "}", {"ts", "uid", "id.orig_h", "id.resp_h", "id.orig_p", "id.resp_p"}, http},
      {"x509",
       x509_with(""),
       {"ts", "fingerprint", "certificate.not_valid_before", "certificate.not_valid_after"},
       x509},
  };
  for (const auto& kind : kinds) {
    std::string err;
    EXPECT_TRUE(kind.reads(kind.line, err)) << kind.name << ": " << err;
    for (const auto& key : kind.required) {
      SCOPED_TRACE(kind.name + " without " + key);
      // Renaming the key leaves its member unknown, so the field is missing.
      std::string line = kind.line;
      // The quoted key gets a trailing underscore, e.g. "\"ts\"" becomes "\"ts_\""; searching with
      // the quotes keeps the match to the whole key.
      line.replace(line.find("\"" + key + "\""), key.size() + 2, "\"" + key + "_\"");
      // Clearing keeps a message from an earlier read out of the check below.
      err.clear();
      EXPECT_FALSE(kind.reads(line, err));
      // The message names the key as spelled in the line, dots included, not the record's member
      // name.
      EXPECT_EQ(err, "missing field `" + key + "`");
    }
  }
}

TEST(ZeekRecordReader, EveryFieldOfTlsX509AndHttp) {
  auto tls = read_tls_record(
      "{" + kDnsConn +
      R"(,"version":"TLSv13","cipher":"TLS_AES_128_GCM_SHA256","curve":"x25519","server_name":"a.example","next_protocol":"h2","established":true,"cert_chain_fuids":["F1","F2"],"client_cert_chain_fuids":[],"subject":"CN=a","issuer":"CN=b","validation_status":"ok"})");
  ASSERT_TRUE(tls.has_value()) << tls.error().message;
  EXPECT_EQ(tls->version, "TLSv13");
  EXPECT_EQ(tls->cipher, "TLS_AES_128_GCM_SHA256");
  EXPECT_EQ(tls->curve, "x25519");
  EXPECT_EQ(tls->server_name, "a.example");
  EXPECT_EQ(tls->next_protocol, "h2");
  EXPECT_EQ(tls->established, true);
  EXPECT_EQ(tls->cert_chain_fuids, (std::vector<std::string>{"F1", "F2"}));
  EXPECT_EQ(tls->client_cert_chain_fuids, std::vector<std::string>{});
  EXPECT_EQ(tls->subject, "CN=a");
  EXPECT_EQ(tls->issuer, "CN=b");
  EXPECT_EQ(tls->validation_status, "ok");

  auto x509 = read_x509_record(
      R"({"ts":1.5,"fingerprint":"ab:cd","certificate.version":3,"certificate.serial":"01AF","certificate.subject":"CN=s","certificate.issuer":"CN=i","certificate.not_valid_before":10,"certificate.not_valid_after":20.25,"certificate.key_alg":"rsaEncryption","certificate.sig_alg":"sha256WithRSAEncryption","certificate.key_type":"rsa","certificate.key_length":2048,"certificate.exponent":"65537","san.dns":["a","b"],"basic_constraints.ca":false,"host_cert":true,"client_cert":false})");
  ASSERT_TRUE(x509.has_value()) << x509.error().message;
  // Fractional seconds become milliseconds here too: ts 1.5 gives 1500 and not_valid_after 20.25
  // gives 20250.
  EXPECT_EQ(x509->ts, 1500u);
  EXPECT_EQ(x509->fingerprint, "ab:cd");
  EXPECT_EQ(x509->certificate_version, 3u);
  EXPECT_EQ(x509->certificate_serial, "01AF");
  EXPECT_EQ(x509->certificate_subject, "CN=s");
  EXPECT_EQ(x509->certificate_issuer, "CN=i");
  EXPECT_EQ(x509->certificate_not_valid_before, 10000u);
  EXPECT_EQ(x509->certificate_not_valid_after, 20250u);
  EXPECT_EQ(x509->certificate_key_alg, "rsaEncryption");
  EXPECT_EQ(x509->certificate_sig_alg, "sha256WithRSAEncryption");
  EXPECT_EQ(x509->certificate_key_type, "rsa");
  EXPECT_EQ(x509->certificate_key_length, 2048u);
  // The exponent was given as the string "65537" and still reads as a number.
  EXPECT_EQ(x509->certificate_exponent, 65537u);
  EXPECT_EQ(x509->san_dns, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(x509->basic_constraints_ca, false);
  EXPECT_EQ(x509->host_cert, true);
  EXPECT_EQ(x509->client_cert, false);

  auto http = read_http_record(
      "{" + kDnsConn +
      R"(,"trans_depth":1,"method":"GET","host":"h","uri":"/","referrer":"r","version":"1.1","user_agent":"ua","origin":"o","request_body_len":0,"response_body_len":5,"status_code":200,"status_msg":"OK","info_code":100,"info_msg":"Continue","tags":["t"],"username":"alice","password":"s3cret","proxied":["p"],"orig_fuids":["of"],"orig_filenames":["on"],"orig_mime_types":["om"],"resp_fuids":["rf"],"resp_filenames":["rn"],"resp_mime_types":["text/html"]})");
  ASSERT_TRUE(http.has_value()) << http.error().message;
  EXPECT_EQ(http->trans_depth, 1u);
  EXPECT_EQ(http->method, "GET");
  EXPECT_EQ(http->host, "h");
  EXPECT_EQ(http->uri, "/");
  EXPECT_EQ(http->referrer, "r");
  EXPECT_EQ(http->version, "1.1");
  EXPECT_EQ(http->user_agent, "ua");
  EXPECT_EQ(http->origin, "o");
  EXPECT_EQ(http->request_body_len, 0u);
  EXPECT_EQ(http->response_body_len, 5u);
  EXPECT_EQ(http->status_code, 200u);
  EXPECT_EQ(http->status_msg, "OK");
  EXPECT_EQ(http->info_code, 100u);
  EXPECT_EQ(http->info_msg, "Continue");
  EXPECT_EQ(http->tags, std::vector<std::string>{"t"});
  EXPECT_EQ(http->username, "alice");
  EXPECT_EQ(http->password, "s3cret");
  EXPECT_EQ(http->proxied, std::vector<std::string>{"p"});
  EXPECT_EQ(http->orig_fuids, std::vector<std::string>{"of"});
  EXPECT_EQ(http->orig_filenames, std::vector<std::string>{"on"});
  EXPECT_EQ(http->orig_mime_types, std::vector<std::string>{"om"});
  EXPECT_EQ(http->resp_fuids, std::vector<std::string>{"rf"});
  EXPECT_EQ(http->resp_filenames, std::vector<std::string>{"rn"});
  EXPECT_EQ(http->resp_mime_types, std::vector<std::string>{"text/html"});
}

TEST(ZeekRecordReader, ErrorsNeverQuoteTheLinesValues) {
  // A wrong-typed password still fails without the value in the message.
  auto r = read_http_record("{" + kDnsConn + R"(,"password":["hunter2"],"username":"u"})");
  // A field of the wrong JSON type fails the read, and the message must not contain the rejected
  // value.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message.find("hunter2"), std::string::npos);
  auto bad_digit = read_x509_record(x509_with(R"("certificate.exponent":"secret7")"));
  ASSERT_FALSE(bad_digit.has_value());
  // The digit error for a string exponent does not echo the string either.
  EXPECT_EQ(bad_digit.error().message.find("secret"), std::string::npos);
}

}  // namespace
