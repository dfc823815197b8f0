/*
 * Tests the RON reader and writer. read_root_map turns text into an ordered KeyValues list, or
 * into an error that has a message and a position. write_root_map renders KeyValues back to text.
 * A table of accepted and rejected inputs is checked through brief, a compact rendering of the
 * values read. Separate tests pin down entry order, duplicate keys, entry and error positions, the
 * exact written layout, and a round trip of that layout through the reader.
 */
#include "config/ron.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/render.hpp"

namespace {

using quendrel::config::KeyValues;
using quendrel::config::Value;

// Makes depth opening brackets followed by as many closing ones, so depth 3 gives "[[[]]]"; the
// root map adds one more level, which is why 127 lists pass the 128 limit and 128 lists fail it.
std::string nested_lists(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A read value in a short form: None, Some(..), true, 5, -, "text", Name,
// [..], and ? for the kinds no field can hold.
std::string brief(const Value& v) {
  // Some recurses into its one item, so Some(Some(5)) renders as "Some(Some(5))"; items.at throws
  // if a Some has no item.
  switch (v.kind) {
    case Value::Kind::Absent: return "None";
    case Value::Kind::Some: return "Some(" + brief(v.items.at(0)) + ")";
    case Value::Kind::Bool: return v.boolean ? "true" : "false";
    // A literal too large for the field prints "overflow", so it can't be mistaken for a real
    // number.
    case Value::Kind::UInt: return v.overflow ? "overflow" : std::to_string(v.uint);
    // Negative integers show only a dash, because the cases check the kind and not the value.
    case Value::Kind::NegInt: return "-";
    case Value::Kind::Text: return "\"" + v.text + "\"";
    case Value::Kind::Name: return v.text;
    case Value::Kind::List: {
      std::string out = "[";
      // Items are joined by commas with no spaces and nested lists recurse, so two levels of empty
      // lists render as "[[]]".
      for (std::size_t i = 0; i < v.items.size(); ++i) out += (i ? "," : "") + brief(v.items[i]);
      return out + "]";
    }
    case Value::Kind::Other: return "?";
  }
  // Reached when the kind matches none of the cases above; "!" then makes the comparison fail.
  return "!";
}

std::string brief(const KeyValues& kv) {
  std::string out;
  // Entries become key=value separated by single spaces, in read order and with duplicates kept;
  // an empty map renders as "".
  for (const auto& entry : kv) out += (out.empty() ? "" : " ") + entry.key + "=" + brief(entry.value);
  return out;
}

struct ReadCase {
  const char* name;
  std::string text;
  bool ok;
  // Accepted: the entries read, in brief form. Rejected: a fragment of the
  // error message.
  std::string expected;
};

// Parameterised fixture: each ReadCase becomes one AcceptsOrRejects instance, named after its name
// field.
class RonRead : public testing::TestWithParam<ReadCase> {};

TEST_P(RonRead, AcceptsOrRejects) {
  const ReadCase& c = GetParam();
  // Accepted cases compare the whole rendering. Rejected ones only need expected to appear
  // somewhere in the message, so longer wording still passes.
  auto r = quendrel::config::ron::read_root_map(c.text);
  if (c.ok) {
    ASSERT_TRUE(r.has_value()) << quendrel::common::to_text(r.error());
    EXPECT_EQ(brief(*r), c.expected);
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find(c.expected), std::string::npos) << r.error().message;
  }
}

// generic_values shows that tuples, structs, maps, byte strings and floats are read as Other
// ("?"), that "()" reads as None, that 1_000 drops its underscore, and that r#type reads as the
// name "type". deep_input_stops_early gives 100000 brackets that are never closed, and it expects
// the nesting error rather than "end of input", so the reader stops at the depth limit before it
// reaches the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, RonRead,
    testing::Values(
        ReadCase{"empty_map", "{}", true, ""}, ReadCase{"empty_text", "", false, "end of input"},
        ReadCase{"only_comments", "// nothing\n/* here */", false, "end of input"},
        ReadCase{"line_and_nested_block_comments", "// a\n/* x /* y */ z */ {\"k\": 1, /* c */} // t\n/* d */", true,
                 "k=1"},
        ReadCase{"unterminated_nested_comment", "{} /* a /* b */", false, "unterminated block comment"},
        ReadCase{"trailing_comma", "{\"a\": 1,}", true, "a=1"},
        ReadCase{"missing_comma", "{\"a\": 1 \"b\": 2}", false, "expected `,` or `}`"},
        ReadCase{"bare_key", "{a: 1}", false, "key in double quotes"},
        ReadCase{"parenthesised_root", "(a: 1)", false, "found `(`"},
        ReadCase{"text_after_map", "{} x", false, "after the root map"},
        ReadCase{"hash_line_after_map", "{}\n# a note", false, "after the root map"},
        ReadCase{"extension_header", "#![enable(implicit_some, unwrap_newtypes)]\n{\"a\": 1}", true, "a=1"},
        ReadCase{"unknown_extension", "#![enable(everything)] {}", false, "unknown extension `everything`"},
        ReadCase{"raw_string_key_and_value", "{r#\"k\"#: r##\"a \"# b\"##}", true, "k=\"a \"# b\""},
        ReadCase{"unterminated_raw_string", "{\"k\": r#\"abc\"}", false, "unterminated raw string"},
        ReadCase{"generic_values",
                 "{\"u\": (), \"t\": (1, 'c', -2.5e3), \"s\": Point(x: 1, y: [2]), "
                 "\"m\": {1: \"a\", \"b\": None}, \"e\": Variant(Some(0x1F)), "
                 "\"b\": b\"\\xff\", \"f\": -inf, \"n\": 1_000, \"r\": r#type}",
                 true, "u=None t=? s=? m=? e=? b=? f=? n=1000 r=type"},
        ReadCase{"bad_escape", "{\"k\": \"\\q\"}", false, "unknown escape"},
        ReadCase{"surrogate_escape", "{\"k\": \"\\u{D800}\"}", false, "Unicode scalar"},
        ReadCase{"malformed_number", "{\"k\": 12ab}", false, "malformed number"},
        ReadCase{"invalid_utf8", std::string("{\"k\": \"\xff\"}"), false, "not valid UTF-8"},
        ReadCase{"depth_128", "{\"k\": " + nested_lists(127) + "}", true, "k=" + nested_lists(127)},
        ReadCase{"depth_129", "{\"k\": " + nested_lists(128) + "}", false, "nesting limit of 128"},
        ReadCase{"depth_counts_some", "{\"k\": " + std::string(127, '[') + "Some(1)" + std::string(127, ']') + "}",
                 false, "nesting limit"},
        ReadCase{"deep_input_stops_early", "{\"k\": " + std::string(100000, '[') + "}", false, "nesting limit"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The text uses CRLF line ends and repeats key "a". Both entries are kept in order, so kv[2] is
// the second "a". 18446744073709551616 is 2^64, one past the largest uint64, so it is flagged as
// overflow.
TEST(RonRead, ValuesKeepOrderDuplicatesAndPositions) {
  auto r = quendrel::config::ron::read_root_map(
      "{\r\n    \"a\": Some(5),\r\n    \"b\": [\"x\\n\\u{e9}\", r\"y\"],\r\n    \"a\": None,\r\n    \"c\": Name,\r\n"
      "    \"d\": 18446744073709551616,\r\n    \"e\": -3,\r\n    \"f\": false,\r\n}");
  ASSERT_TRUE(r.has_value()) << quendrel::common::to_text(r.error());
  const KeyValues& kv = *r;
  ASSERT_EQ(kv.size(), 7u);
  EXPECT_EQ(kv[0].key, "a");
  EXPECT_EQ(kv[0].value.kind, Value::Kind::Some);
  EXPECT_EQ(kv[0].value.items[0].uint, 5u);
  ASSERT_EQ(kv[1].value.kind, Value::Kind::List);
  EXPECT_EQ(kv[1].value.items[0].text, "x\n\xc3\xa9");
  EXPECT_EQ(kv[1].value.items[1].text, "y");
  EXPECT_EQ(kv[2].key, "a");
  EXPECT_EQ(kv[2].value.kind, Value::Kind::Absent);
  EXPECT_EQ(kv[3].value.kind, Value::Kind::Name);
  EXPECT_EQ(kv[3].value.text, "Name");
  EXPECT_TRUE(kv[4].value.overflow);
  EXPECT_EQ(kv[5].value.kind, Value::Kind::NegInt);
  EXPECT_EQ(kv[6].value.kind, Value::Kind::Bool);
  ASSERT_TRUE(kv[2].position.has_value());
  // Positions are 1-based and each \r\n counts as one line break; column 5 is the key's opening
  // quote after four spaces of indent.
  EXPECT_EQ(kv[2].position->line, 4u);
  EXPECT_EQ(kv[2].position->column, 5u);
}

TEST(RonRead, ErrorCarriesPosition) {
  auto r = quendrel::config::ron::read_root_map("{\n  \"a\": 1,\n  b: 2}");
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().position.has_value());
  EXPECT_EQ(r.error().position->line, 3u);
  EXPECT_EQ(r.error().position->column, 3u);
}

TEST(RonWrite, LayoutAndRoundTrip) {
  KeyValues kv;
  kv.push_back({"e", Value::some(Value::of_name("Fast")), {}});
  kv.push_back({"list", Value::of_text_list({"a\"b", "c\\d\n"}), {}});
  kv.push_back({"empty", Value::of_text_list({}), {}});
  kv.push_back({"none", Value::absent(), {}});
  kv.push_back({"n", Value::of_uint(42), {}});
  const std::string text = quendrel::config::ron::write_root_map(kv);
  // The layout uses CRLF ends, four spaces per level and a comma after every entry and list item;
  // an empty list stays inline, Some(Fast) is left unquoted, and quote, backslash and newline are
  // escaped.
  EXPECT_EQ(text,
            "{\r\n"
            "    \"e\": Some(Fast),\r\n"
            "    \"list\": [\r\n"
            "        \"a\\\"b\",\r\n"
            "        \"c\\\\d\\n\",\r\n"
            "    ],\r\n"
            "    \"empty\": [],\r\n"
            "    \"none\": None,\r\n"
            "    \"n\": 42,\r\n"
            "}");
  // Reading the output back must restore the escaped text exactly, and the name inside Some.
  auto back = quendrel::config::ron::read_root_map(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->at(1).value.items.at(1).text, "c\\d\n");
  EXPECT_EQ(back->at(0).value.items.at(0).text, "Fast");
}

}  // namespace
