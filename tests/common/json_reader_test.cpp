/*
 * Tests JsonReader, a pull parser that returns one event per next() call and exposes the current
 * key, string or number through text(), number(), had_escapes() and duplicate_key(). Most cases
 * run through trace, which drains a reader into a compact string, so each expectation shows both
 * the events produced and the byte offset where an error stopped them. Separate tests cover number
 * conversions, duplicate-key detection in small and large objects, the depth limit, skip_value,
 * peek, sticky errors, and strings without escapes being views into the input.
 */
#include "common/json_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using quendrel::common::JsonErrorKind;
using quendrel::common::JsonEvent;
using quendrel::common::JsonNumberKind;
using quendrel::common::JsonReader;

// The whole event stream in a compact form: { } [ ] k:key s:text (a "*"
// after k or s marks escapes, a "!" after k a duplicate key), numbers as
// u:/n:/f: with their raw text, t f z for true false null, "$" for End, and
// "!Kind@offset" for an error.
std::string trace(std::string_view in) {
  JsonReader r(in);
  std::string out;
  // The guard caps the loop at 10000 events. A reader that never reports End or an error then ends
  // the trace with the no-end marker instead of hanging the test.
  for (int guard = 0; guard < 10000; ++guard) {
    if (!out.empty()) out += ' ';
    auto ev = r.next();
    // On the first error the trace stops and appends the error kind and byte offset. For example,
    // [1,] gives "[ u:1 !UnexpectedCharacter@3", because the ] at offset 3 follows a comma.
    if (!ev) {
      out += '!';
      out += quendrel::common::json_error_kind_name(ev.error().kind);
      out += '@';
      out += std::to_string(ev.error().offset);
      return out;
    }
    switch (*ev) {
      case JsonEvent::BeginObject: out += '{'; break;
      case JsonEvent::EndObject: out += '}'; break;
      case JsonEvent::BeginArray: out += '['; break;
      case JsonEvent::EndArray: out += ']'; break;
      // text(), had_escapes() and duplicate_key() describe the event just returned, so they must
      // be read here, before the next call to next().
      case JsonEvent::Key:
        out += 'k';
        if (r.had_escapes()) out += '*';
        if (r.duplicate_key()) out += '!';
        out += ':';
        out += r.text();
        break;
      case JsonEvent::String:
        out += 's';
        if (r.had_escapes()) out += '*';
        out += ':';
        out += r.text();
        break;
      case JsonEvent::Number:
        // Unsigned is a plain non-negative integer and Negative an integer with a minus sign.
        // Anything else falls to f:, whether it has a fraction or an exponent or is -0, as the
        // number tests show.
        out += r.number().kind == JsonNumberKind::Unsigned   ? "u:"
               : r.number().kind == JsonNumberKind::Negative ? "n:"
                                                             : "f:";
        out += r.number().raw;
        break;
      case JsonEvent::True: out += 't'; break;
      case JsonEvent::False: out += 'f'; break;
      case JsonEvent::Null: out += 'z'; break;
      // next() keeps returning End once reached, so without this return the loop would run on
      // until the guard.
      case JsonEvent::End: out += '$'; return out;
    }
  }
  return out + " (no end)";
}

struct Case {
  std::string_view input;
  std::string_view expected;
};

// Each case is checked separately and prints its input on a mismatch, so the failing row can be
// found in the table.
void check_all(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(trace(c.input), c.expected) << "input: " << c.input;
}

TEST(JsonReader, WalksNestedValuesAndJsonWhiteSpace) {
  check_all({
      {R"({"a":[1,true,false,null,{"b":"c"}],"d":{}})", "{ k:a [ u:1 t f z { k:b s:c } ] k:d { } } $"},
      {" \t\r\n[ ] \n", "[ ] $"},
      {R"("top")", "s:top $"},
      {"-5", "n:-5 $"},
      {"[[],[[]],{}]", "[ [ ] [ [ ] ] { } ] $"},
      {R"({ "a" : 1 , "b" : [ 2 , 3 ] })", "{ k:a u:1 k:b [ u:2 u:3 ] } $"},
  });
}

TEST(JsonReader, RejectsMalformedSyntax) {
  // Offsets count bytes from the start of the input. For empty and all-space input the error sits
  // at the end (0 and 3), and tru reports 3 because the literal runs out. nul! reports 0, the
  // literal's first byte, not the byte where it goes wrong.
  check_all({
      {"", "!UnexpectedEnd@0"},
      {"   ", "!UnexpectedEnd@3"},
      {"{", "{ !UnexpectedEnd@1"},
      {"[1,]", "[ u:1 !UnexpectedCharacter@3"},
      {R"({"a":1,})", "{ k:a u:1 !UnexpectedCharacter@7"},
      {R"({"a"})", "{ !UnexpectedCharacter@4"},
      {R"({"a":})", "{ k:a !UnexpectedCharacter@5"},
      {"{,}", "{ !UnexpectedCharacter@1"},
      {"[1 2]", "[ u:1 !UnexpectedCharacter@3"},
      {"{'a':1}", "{ !UnexpectedCharacter@1"},
      {"]", "!UnexpectedCharacter@0"},
      {"[}", "[ !UnexpectedCharacter@1"},
      {"tru", "!UnexpectedEnd@3"},
      {"nul!", "!UnexpectedCharacter@0"},
      {"True", "!UnexpectedCharacter@0"},
      {"[1,\v2]", "[ u:1 !UnexpectedCharacter@3"},  // vertical tab is not JSON white space
  });
}

TEST(JsonReader, TrailingDataAfterTheValueFails) {
  // TrailingData points at the first byte after the value that is not white space, for example
  // offset 2 in "1 2". A trailing CR LF is white space and ends cleanly.
  check_all({
      {"{} {}", "{ } !TrailingData@3"},
      {"1 2", "u:1 !TrailingData@2"},
      {"[1]x", "[ u:1 ] !TrailingData@3"},
      {"nulls", "z !TrailingData@4"},
      {"{}\r\n", "{ } $"},
      // A byte-order mark is not white space.
      {"\xEF\xBB\xBF{}", "!UnexpectedCharacter@0"},
  });
}

TEST(JsonReader, UnescapesStringsAndReportsEscapes) {
  // The * mark appears whenever the source held an escape, even if the result is plain text. An
  // escaped NUL stays inside the text, which is why that row's expected view is given an explicit
  // length of 8.
  check_all({
      {R"("plain")", "s:plain $"},
      {R"("")", "s: $"},
      {R"("a\"b")", "s*:a\"b $"},
      {R"("\\\/\b\f\n\r\t")", "s*:\\/\b\f\n\r\t $"},
      {R"("\u0041\u00e9\u20AC")", "s*:A\xC3\xA9\xE2\x82\xAC $"},
      {R"("x\u0000y")", std::string_view("s*:x\0y $", 8)},
      {R"("\ud83d\ude00")", "s*:\xF0\x9F\x98\x80 $"},
      {R"("pre\uD834\uDD1Epost")", "s*:pre\xF0\x9D\x84\x9Epost $"},
      {"\"caf\xC3\xA9\"", "s:caf\xC3\xA9 $"},  // UTF-8 as it stands is no escape
      {R"({"k\u0065y":1})", "{ k*:key u:1 } $"},
  });
}

TEST(JsonReader, RejectsBadEscapesAndLoneSurrogates) {
  check_all({
      {R"("\x")", "!InvalidEscape@1"},
      {R"("\u12G4")", "!InvalidEscape@1"},
      {R"("\u12")", "!UnexpectedEnd@6"},
      {R"("\ud800")", "!InvalidSurrogate@1"},
      {R"("\ud800x")", "!InvalidSurrogate@1"},
      {R"("\ud800\u0041")", "!InvalidSurrogate@1"},
      {R"("\ud800\ud800")", "!InvalidSurrogate@1"},
      {R"("\udc00")", "!InvalidSurrogate@1"},
      {R"("ab\")", "!UnexpectedEnd@5"},
      {"\"a\tb\"", "!ControlCharacterInString@2"},
      {"\"a\nb\"", "!ControlCharacterInString@2"},
      {"\"abc", "!UnexpectedEnd@4"},
  });
}

TEST(JsonReader, InvalidUtf8AnywhereFails) {
  // Inside a string, InvalidUtf8 points at the first byte of the bad sequence, for example offset
  // 3 when the sequence follows "ab. Outside a string, a non-ASCII byte is only an unexpected
  // character, and after a complete value it is trailing data.
  check_all({
      {"\"\xC3\x28\"", "!InvalidUtf8@1"},
      {"\"\xC0\xAF\"", "!InvalidUtf8@1"},          // overlong
      {"\"\xED\xA0\x80\"", "!InvalidUtf8@1"},      // encoded surrogate
      {"\"\xF4\x90\x80\x80\"", "!InvalidUtf8@1"},  // above U+10FFFF
      {"\"ab\xE2\x82\"", "!InvalidUtf8@3"},        // cut short
      {"[\xFF]", "[ !UnexpectedCharacter@1"},
      {"{\"a\":1}\xC3", "{ k:a u:1 } !TrailingData@7"},
  });
}

TEST(JsonReader, ClassifiesNumbersAndKeepsTheirText) {
  // The raw text is kept exactly as written, including E, +, and integers beyond 64 bits. -0 is
  // classed f: rather than n:.
  check_all({
      {"0", "u:0 $"},
      {"-0", "f:-0 $"},
      {"-0.0", "f:-0.0 $"},
      {"1e5", "f:1e5 $"},
      {"1E+5", "f:1E+5 $"},
      {"2.5e-3", "f:2.5e-3 $"},
      {"-12", "n:-12 $"},
      {"123456789012345678901234567890", "u:123456789012345678901234567890 $"},
      {"[0,-1,1.0]", "[ u:0 n:-1 f:1.0 ] $"},
  });
  // A number that starts but breaks its grammar reports InvalidNumber at its first byte, so
  // -Infinity fails at the minus sign. A byte that cannot start any value, such as . or +, is
  // UnexpectedCharacter. 0x1F reads 0 and leaves x as trailing data at offset 1.
  check_all({
      {"01", "!InvalidNumber@0"},
      {"-01", "!InvalidNumber@0"},
      {"-", "!InvalidNumber@0"},
      {"1.", "!InvalidNumber@0"},
      {"1.e5", "!InvalidNumber@0"},
      {"1e", "!InvalidNumber@0"},
      {"1e+", "!InvalidNumber@0"},
      {".5", "!UnexpectedCharacter@0"},
      {"+1", "!UnexpectedCharacter@0"},
      {"0x1F", "u:0 !TrailingData@1"},
      {"NaN", "!UnexpectedCharacter@0"},
      {"[-Infinity]", "[ !InvalidNumber@1"},
  });
}

TEST(JsonReader, NumberConversionsRespectRanges) {
  auto number = [](std::string_view text) {
    // The static string outlives the lambda, so the returned number is read while its input text
    // still exists. Each call replaces that text, so each result is used before the next call.
    static std::string keep;
    keep = std::string(text);
    JsonReader r(keep);
    auto ev = r.next();
    EXPECT_EQ(ev, JsonEvent::Number) << text;
    return r.number();
  };
  EXPECT_EQ(number("18446744073709551615").to_u64(), 18446744073709551615ull);
  // One past UINT64_MAX gives nullopt rather than wrapping.
  EXPECT_EQ(number("18446744073709551616").to_u64(), std::nullopt);
  EXPECT_EQ(number("9223372036854775807").to_i64(), INT64_MAX);
  EXPECT_EQ(number("-9223372036854775808").to_i64(), INT64_MIN);
  // INT64_MIN itself converts, but one below it gives nullopt.
  EXPECT_EQ(number("-9223372036854775809").to_i64(), std::nullopt);
  EXPECT_EQ(number("-1").to_u64(), std::nullopt);
  EXPECT_EQ(number("1.0").to_u64(), std::nullopt);
  EXPECT_EQ(number("1e5").to_double(), 100000.0);
  EXPECT_EQ(number("-0").to_double(), 0.0);
  EXPECT_TRUE(std::signbit(*number("-0").to_double()));
  // Overflow to infinity gives nullopt, while underflow gives 0.0, and the sign of a negative
  // underflow is not checked.
  EXPECT_EQ(number("1e400").to_double(), std::nullopt);
  EXPECT_EQ(number("1e-400").to_double(), 0.0);
  EXPECT_EQ(number("-0.0000001e-400").to_double(), 0.0);
  // A 501-digit mantissa times ten to the -1 is still far beyond double range, so the result
  // depends on the whole value and not on the exponent alone.
  EXPECT_EQ(number("1" + std::string(500, '0') + "e-1").to_double(), std::nullopt);
  // 0.00001e310 is 1e305, which is in range, even though the exponent 310 on its own would
  // overflow.
  EXPECT_EQ(number("0.00001e310").to_double(), 1e305);
  EXPECT_EQ(number("1e-99999999999999999999999").to_double(), 0.0);
  // Exponents too large for any integer type still end as 0.0 or nullopt, not as a parse failure.
  EXPECT_EQ(number("1e99999999999999999999999").to_double(), std::nullopt);
}

TEST(JsonReader, FlagsRepeatedKeysPerObject) {
  // Duplicates are tracked per object. The nested a does not clash with the outer a. Keys are
  // compared after unescaping and case-sensitively. Sibling objects in an array each start with no
  // keys.
  check_all({
      {R"({"a":1,"b":{"a":2},"a":3})", "{ k:a u:1 k:b { k:a u:2 } k!:a u:3 } $"},
      {R"({"a":1,"\u0061":2})", "{ k:a u:1 k*!:a u:2 } $"},
      {R"({"\u0061":1,"a":2})", "{ k*:a u:1 k!:a u:2 } $"},
      {R"([{"a":1},{"a":2}])", "[ { k:a u:1 } { k:a u:2 } ] $"},
      {R"({"a":1,"A":2})", "{ k:a u:1 k:A u:2 } $"},
  });
}

TEST(JsonReader, FlagsRepeatedKeysInLargeObjects) {
  // Enough keys to pass the linear list; escaped keys mixed in.
  std::string in = "{";
  // Keys k0 to k99 are written with every third one spelling its first letter as an escape. Then
  // k7 repeats at the top level, k7 appears again inside a nested object, k42 repeats, and new is
  // unique.
  for (int i = 0; i < 100; ++i) {
    in += i % 3 == 0 ? "\"\\u006b" : "\"k";
    in += std::to_string(i) + "\":" + std::to_string(i) + ",";
  }
  in += "\"k7\":{\"k7\":0},\"k42\":0,\"new\":0}";
  JsonReader r(in);
  std::vector<std::string> duplicates;
  for (;;) {
    auto ev = r.next();
    ASSERT_TRUE(ev) << ev.error().text();
    if (*ev == JsonEvent::End) break;
    if (*ev == JsonEvent::Key && r.duplicate_key()) duplicates.emplace_back(r.text());
  }
  // Only the two top-level repeats are reported, in input order. The nested k7 belongs to its own
  // object's key set.
  EXPECT_EQ(duplicates, (std::vector<std::string>{"k7", "k42"}));
}

TEST(JsonReader, DepthLimitIs128Containers) {
  auto nested = [](int depth, char open, char close) {
    return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
  };
  {
    const std::string in = nested(128, '[', ']');
    JsonReader r(in);
    // finish() is used here to read the whole document to its end and report whether that
    // succeeded.
    EXPECT_TRUE(r.finish()) << "128 levels";
  }
  {
    const std::string in = nested(129, '[', ']');
    JsonReader r(in);
    auto done = r.finish();
    ASSERT_FALSE(done);
    // Offset 128 is the 129th opening bracket, counting from 0: depth 128 is allowed and one more
    // fails.
    EXPECT_EQ(done.error(), (quendrel::common::JsonError{JsonErrorKind::TooDeep, 128}));
  }
  {
    std::string in;
    for (int i = 0; i < 129; ++i) in += R"({"a":)";
    in += "1" + std::string(129, '}');
    JsonReader r(in);
    auto done = r.finish();
    ASSERT_FALSE(done);
    // Nesting through object values counts toward the same limit as nested arrays.
    EXPECT_EQ(done.error().kind, JsonErrorKind::TooDeep);
  }
}

TEST(JsonReader, SkipValueSkipsWholeValuesAndStillChecksThem) {
  {
    // skip_value consumes the whole value after the current key. The duplicate x inside the
    // skipped object is not reported, and the later key keep is not marked as a duplicate.
    JsonReader r(R"({"skip":{"x":[1,{"y":"\u00e9"}],"x":2},"keep":"v","s":"\n"})");
    ASSERT_EQ(r.next(), JsonEvent::BeginObject);
    ASSERT_EQ(r.next(), JsonEvent::Key);
    ASSERT_TRUE(r.skip_value());
    ASSERT_EQ(r.next(), JsonEvent::Key);
    EXPECT_EQ(r.text(), "keep");
    EXPECT_FALSE(r.duplicate_key());
    ASSERT_EQ(r.next(), JsonEvent::String);
    EXPECT_EQ(r.text(), "v");
    ASSERT_EQ(r.next(), JsonEvent::Key);
    ASSERT_TRUE(r.skip_value());  // a scalar
    EXPECT_EQ(r.next(), JsonEvent::EndObject);
    EXPECT_EQ(r.next(), JsonEvent::End);
    // After End, further next() calls keep returning End.
    EXPECT_EQ(r.next(), JsonEvent::End);
  }
  for (std::string_view bad :
       {R"({"a":[1,"\ud800"]})", R"({"a":[01]})", "{\"a\":{\"b\":\"\xC3\"}}", R"({"a":[1,]})", R"({"a":[)"}) {
    JsonReader r(bad);
    ASSERT_EQ(r.next(), JsonEvent::BeginObject);
    ASSERT_EQ(r.next(), JsonEvent::Key);
    EXPECT_FALSE(r.skip_value()) << bad;
  }
}

TEST(JsonReader, PeekShowsTheNextEventWithoutConsumingIt) {
  JsonReader r(R"({"a":[1,2],"b":"\t"})");
  ASSERT_EQ(r.next(), JsonEvent::BeginObject);
  ASSERT_EQ(r.next(), JsonEvent::Key);
  // peek returns the coming event without consuming it, so two peeks in a row give the same event.
  EXPECT_EQ(r.peek(), JsonEvent::BeginArray);
  EXPECT_EQ(r.peek(), JsonEvent::BeginArray);
  // After a peek, skip_value still skips the peeked value as a whole.
  ASSERT_TRUE(r.skip_value());  // skips the peeked array whole
  ASSERT_EQ(r.next(), JsonEvent::Key);
  EXPECT_EQ(r.text(), "b");
  // Peeking a string already fills text() and had_escapes(), so they can be read before next()
  // returns that string.
  EXPECT_EQ(r.peek(), JsonEvent::String);
  EXPECT_TRUE(r.had_escapes());
  EXPECT_EQ(r.text(), "\t");
  EXPECT_EQ(r.next(), JsonEvent::String);
  EXPECT_TRUE(r.finish());
}

TEST(JsonReader, ErrorsAreSticky) {
  JsonReader r("[1,}");
  ASSERT_EQ(r.next(), JsonEvent::BeginArray);
  ASSERT_EQ(r.next(), JsonEvent::Number);
  auto first = r.next();
  ASSERT_FALSE(first);
  // Once an error occurs, next() returns the same error again and finish() fails as well.
  EXPECT_EQ(r.next(), first);
  EXPECT_FALSE(r.finish());
}

TEST(JsonReader, UnescapedStringsAreViewsIntoTheInput) {
  const std::string in = R"({"key":"value"})";
  JsonReader r(in);
  ASSERT_EQ(r.next(), JsonEvent::BeginObject);
  ASSERT_EQ(r.next(), JsonEvent::Key);
  // key is held across a later next() call. That stays usable here only because an unescaped
  // string points into in.
  const std::string_view key = r.text();
  ASSERT_EQ(r.next(), JsonEvent::String);
  // Offsets 2 and 8 are the first bytes after the opening quotes of the key and the value. Text
  // taken from a string without escapes is expected to point into the caller's buffer, so the
  // buffer must outlive it.
  EXPECT_EQ(key.data(), in.data() + 2);
  EXPECT_EQ(r.text().data(), in.data() + 8);
}

}  // namespace
