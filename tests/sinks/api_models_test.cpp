/*
 * Checks the wire models the accumulator sink uses: Uuid parsing and printing, the compact JSON
 * and text forms of the three request types, the strict readers of the three responses, and the
 * charset handling that turns response bodies into text.
 */
#include <gtest/gtest.h>

#include "sink_test_support.hpp"
#include "sinks/api_models.hpp"
#include "sinks/response_text.hpp"
#include "support/json_oracle.hpp"

namespace {

using namespace sink_tests;

quendrel::common::Uuid permit() { return *quendrel::common::Uuid::parse(kPeerPermit); }

// Upper-case hex is accepted and printed back in lower case, with the bytes in the order written.
// The rejected list covers empty input, missing hyphens, a last group one digit short or long, a
// wrong separator, a moved hyphen, braces and a non-hex digit.
TEST(ApiUuid, ParsesHyphenatedFormOnlyAndPrintsLowerCase) {
  auto u = quendrel::common::Uuid::parse("6F1C8A52-3D4E-4B7A-9C10-2E5F6A7B8C9D");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->to_string(), kPeerPermit);
  EXPECT_EQ(u->bytes[0], 0x6f);
  EXPECT_EQ(u->bytes[15], 0x9d);
  for (const char* bad : {"", "6f1c8a523d4e4b7a9c102e5f6a7b8c9d", "6f1c8a52-3d4e-4b7a-9c10-2e5f6a7b8c9",
                          "6f1c8a52-3d4e-4b7a-9c10-2e5f6a7b8c9dd", "6f1c8a52-3d4e-4b7a-9c10+2e5f6a7b8c9d",
                          "6f1c8a5-23d4e-4b7a-9c10-2e5f6a7b8c9d", "{f1c8a52-3d4e-4b7a-9c10-2e5f6a7b8c9}",
                          "6f1c8a52-3d4e-4b7a-9c10-2e5f6a7b8c9g"}) {
    EXPECT_FALSE(quendrel::common::Uuid::parse(bad)) << bad;
  }
}

TEST(ApiRequests, CompactJsonAndTextFormInMemberOrder) {
  const quendrel::sinks::RegisterNewScanRequest reg{permit(), sample_host()};
  const std::string reg_json = quendrel::common::to_json(reg);
  // The JSON is compact with keys in member order. A Uuid is a quoted string here but bare in the
  // text form below, while plain strings stay quoted in both; json_round_trips must also accept
  // the result.
  EXPECT_EQ(reg_json,
            "{\"agent_group_id\":\"6f1c8a52-3d4e-4b7a-9c10-2e5f6a7b8c9d\",\"agent_host_info\":{\"id\":"
            "\"4c4c4544-0042-3510-8052-b4c04f4e3332\",\"hostname\":\"scan-host\",\"ips\":[\"10.0.0.7\",\"fe80::1\"],"
            "\"os_string\":\"Debian GNU/Linux 12\"}}");
  EXPECT_TRUE(test_support::json_round_trips(reg_json));
  EXPECT_EQ(
      quendrel::common::to_text(reg),
      "RegisterNewScanRequest { agent_group_id: 6f1c8a52-3d4e-4b7a-9c10-2e5f6a7b8c9d, agent_host_info: HostInfo { "
      "id: \"4c4c4544-0042-3510-8052-b4c04f4e3332\", hostname: \"scan-host\", ips: [\"10.0.0.7\", \"fe80::1\"], "
      "os_string: \"Debian GNU/Linux 12\" } }");

  // The object is embedded through its own JSON and text forms, so these checks hold whatever
  // ScannedObject's encoding is.
  const quendrel::sinks::AccumulateMetadataRequest acc{permit(), sample_object("C:\\k.pem")};
  EXPECT_EQ(quendrel::common::to_json(acc),
            "{\"scan_permit\":\"6f1c8a52-3d4e-4b7a-9c10-2e5f6a7b8c9d\",\"scanned_object\":" +
                quendrel::common::to_json(sample_object("C:\\k.pem")) + "}");
  EXPECT_EQ(quendrel::common::to_text(acc),
            "AccumulateMetadataRequest { scan_permit: 6f1c8a52-3d4e-4b7a-9c10-2e5f6a7b8c9d, "
            "scanned_object: " +
                quendrel::common::to_text(sample_object("C:\\k.pem")) + " }");

  const quendrel::sinks::ReportScanCompletedRequest rep{permit()};
  EXPECT_EQ(quendrel::common::to_json(rep), "{\"scan_permit\":\"6f1c8a52-3d4e-4b7a-9c10-2e5f6a7b8c9d\"}");
  EXPECT_EQ(quendrel::common::to_text(rep),
            "ReportScanCompletedRequest { scan_permit: 6f1c8a52-3d4e-4b7a-9c10-2e5f6a7b8c9d }");
}

TEST(ApiResponses, RegisterResponseReading) {
  const std::string p = kPeerPermit;
  // Each body is paired with whether it must parse. Accepted are surrounding whitespace, unknown
  // keys of any shape, a key spelled with an escape, and repeated unknown keys. Rejected are a
  // wrong JSON type, a null, numeric or non-UUID permit, a repeated scan_permit, trailing content
  // and truncated input.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"{\"scan_permit\":\"" + p + "\"}", true},
      {" \t\r\n{\"scan_permit\":\"" + p + "\"} \n", true},
      {"{\"other\":[1,{\"x\":null}],\"scan_permit\":\"" + p + "\",\"more\":true}", true},
      {"{\"scan\\u005fpermit\":\"" + p + "\"}", true},  // the key after unescaping
      {"{\"scan_permit\":\"" + p + "\",\"other\":1,\"other\":2}", true},
      {"", false},
      {"null", false},
      {"{}", false},
      {"[]", false},
      {"{\"scan_permit\":null}", false},
      {"{\"scan_permit\":42}", false},
      {"{\"scan_permit\":\"not-a-uuid\"}", false},
      {"{\"scan_permit\":\"" + p + "\",\"scan_permit\":\"" + p + "\"}", false},
      {"{\"scan_permit\":\"" + p + "\"} x", false},
      {"{\"scan_permit\":\"" + p + "\"}{}", false},
      {"{\"scan_permit\":\"" + p + "\"", false},
  };
  for (const auto& [body, ok] : cases) {
    auto r = quendrel::sinks::parse_register_new_scan_response(body);
    EXPECT_EQ(r.has_value(), ok) << body;
    if (r) {
      EXPECT_EQ(r->scan_permit, permit());
    } else {
      // Every rejection message names the struct being read, whatever the cause.
      EXPECT_NE(r.error().text().find("struct RegisterNewScanResponse"), std::string::npos) << r.error().text();
    }
  }
}

TEST(ApiResponses, UnitResponsesAcceptOnlyNull) {
  // Only the JSON literal null is accepted, with optional whitespace around it; a quoted "null", a
  // prefix of it, trailing tokens and other values are rejected.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"null", true},   {" null\r\n\t", true}, {"", false},      {"  ", false},  {"{}", false},
      {"[]", false},    {"\"null\"", false},   {"0", false},     {"nul", false}, {"null null", false},
      {"null,", false}, {"nullx", false},      {"false", false},
  };
  // Both unit-response readers get each body and must agree on it.
  for (const auto& [body, ok] : cases) {
    auto a = quendrel::sinks::parse_accumulate_metadata_response(body);
    auto r = quendrel::sinks::parse_report_scan_completed_response(body);
    EXPECT_EQ(a.has_value(), ok) << body;
    EXPECT_EQ(r.has_value(), ok) << body;
    if (!ok) {
      EXPECT_NE(a.error().text().find("unit struct AccumulateMetadataResponse"), std::string::npos);
      EXPECT_NE(r.error().text().find("unit struct ReportScanCompletedResponse"), std::string::npos);
    }
  }
}

TEST(ResponseText, CharsetParameter) {
  using quendrel::sinks::client::charset_of;
  // The parameter name is matched without regard to case and its quotes are removed; with no
  // charset parameter the result is an empty string.
  EXPECT_EQ(charset_of("text/plain; charset=ISO-8859-1"), "ISO-8859-1");
  EXPECT_EQ(charset_of("text/plain;format=flowed; CharSet=\"utf-16\""), "utf-16");
  EXPECT_EQ(charset_of("text/plain"), "");
  EXPECT_EQ(charset_of(""), "");
}

TEST(ResponseText, DecodingTable) {
  using quendrel::sinks::client::decode_response_text;
  struct Case {
    std::string body;
    std::string content_type;
    std::string text;
  };
  // Each row is body, Content-Type and expected UTF-8 text. With no charset the body is read as
  // UTF-8, and an unknown charset falls back to UTF-8 too. Bytes that don't decode, a lone
  // surrogate and an odd trailing byte each become the replacement character's UTF-8 bytes instead
  // of an error. A byte order mark overrides the charset and is removed, a UTF-8 one included.
  const std::vector<Case> cases = {
      {"plain", "", "plain"},
      {"caf\xc3\xa9", "text/plain", "caf\xc3\xa9"},
      {"bad \xff byte", "text/plain; charset=utf-8", "bad \xef\xbf\xbd byte"},
      {"caf\xe9", "text/plain; charset=iso-8859-1", "caf\xc3\xa9"},
      {"\x80 euro", "text/plain; charset=windows-1252", "\xe2\x82\xac euro"},
      {"caf\xe9", "text/plain; charset=no-such-charset", "caf\xef\xbf\xbd"},
      {std::string("h\0i\0", 4), "text/plain; charset=utf-16le", "hi"},
      {std::string("\0h\0i", 4), "text/plain; charset=utf-16be", "hi"},
      {std::string("\xff\xfeh\0i\0", 6), "", "hi"},                                // BOM picks UTF-16LE
      {std::string("\xfe\xff\0h\0i", 6), "text/plain; charset=iso-8859-1", "hi"},  // BOM beats charset
      {"\xef\xbb\xbf"
       "caf\xc3\xa9",
       "text/plain; charset=iso-8859-1", "caf\xc3\xa9"},
      {std::string("\x00\xd8h\0", 4), "text/plain; charset=utf-16le", "\xef\xbf\xbdh"},  // lone surrogate
      {std::string("h\0i", 3), "text/plain; charset=utf-16le", "h\xef\xbf\xbd"},         // odd length
      {"\xa4", "text/plain; charset=iso-8859-15", "\xe2\x82\xac"},                       // through ICU
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_response_text(c.body, c.content_type), c.text) << c.content_type;
  }
}

}  // namespace
