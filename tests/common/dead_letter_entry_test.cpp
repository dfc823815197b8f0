#include "common/dead_letter_entry.hpp"

#include <string>

#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace {

using quendrel::common::decode_dead_letter_entry;
using quendrel::common::encode_dead_letter_entry;
using namespace std::string_literals;

TEST(DeadLetterEntry, EachPathHasOneFormThatReadsBackToItsBytes) {
  struct Case {
    std::string path;
    std::string entry;
  } cases[] = {
      // Plain: what earlier versions wrote, backslashes and all.
      {"/data/big.bin", "/data/big.bin"},
      {"C:\\data\\big.bin", "C:\\data\\big.bin"},
      {"/caf\xc3\xa9/\xe2\x82\xac \xf0\x9f\x94\x91.pem", "/caf\xc3\xa9/\xe2\x82\xac \xf0\x9f\x94\x91.pem"},
      {"/a\"b\\n", "/a\"b\\n"},
      {"/x/\xef\xbf\xbd", "/x/\xef\xbf\xbd"},  // a real U+FFFD is valid text
      {"", ""},
      // Escaped: control characters, invalid bytes, a leading quote.
      {"/a\n# dl:/b", "\"/a\\n# dl:/b\""},
      {"/bad\xff.pem", "\"/bad\\xff.pem\""},
      {"/bad\xfe.pem", "\"/bad\\xfe.pem\""},
      {"C:\\x\xff", "\"C:\\\\x\\xff\""},
      {"/t\tr\rz\0e"
       "\x1b\x7f\xc2\x85"s,
       "\"/t\\tr\\rz\\0e\\u{1b}\\u{7f}\\u{85}\""},
      {"\"quoted\"", "\"\\\"quoted\\\"\""},
      {"/\xe2\x82", "\"/\\xe2\\x82\""},           // cut short
      {"/\xed\xa0\x80", "\"/\\xed\\xa0\\x80\""},  // an encoded surrogate
      {"/\xc3\xa9\n", "\"/\xc3\xa9\\n\""},
  };
  for (const auto& c : cases) {
    const std::string entry = encode_dead_letter_entry(c.path);
    EXPECT_EQ(entry, c.entry);
    EXPECT_EQ(decode_dead_letter_entry(entry), c.path) << entry;
    EXPECT_TRUE(quendrel::common::is_valid_utf8(entry)) << entry;
    EXPECT_EQ(entry.find('\n'), std::string::npos) << entry;
  }
}

TEST(DeadLetterEntry, EveryOneAndTwoBytePathRoundTrips) {
  for (int a = 0; a < 256; ++a) {
    const std::string one(1, static_cast<char>(a));
    ASSERT_EQ(decode_dead_letter_entry(encode_dead_letter_entry(one)), one) << a;
    for (int b = 0; b < 256; ++b) {
      const std::string two = {static_cast<char>(a), static_cast<char>(b)};
      const std::string entry = encode_dead_letter_entry(two);
      ASSERT_EQ(decode_dead_letter_entry(entry), two) << a << ' ' << b;
      ASSERT_TRUE(quendrel::common::is_valid_utf8(entry)) << a << ' ' << b;
    }
  }
}

TEST(DeadLetterEntry, AnythingButTheExactEscapedFormIsTakenVerbatim) {
  for (const std::string entry : {
           "\"plain\"",        // no escaping was needed, so this names a quoted path
           "\"/a\\n",          // no closing quote
           "\"/a\\q\"",        // no such escape
           "\"/a\"b\"",        // a bare quote inside
           "\"/a\\xFF\"",      // not the lower-case spelling
           "\"/a\\x41\"",      // a valid byte is never escaped
           "\"/a\\u{00a}\"",   // leading zero
           "\"/a\\u{e9}\"",    // not a control character
           "\"/a\\u{d800}\"",  // no code point
           "\"/a\\u{110000}\"",
           "\"/a\\n\"\n",  // a line end added by an editor
           "\"",
       }) {
    EXPECT_EQ(decode_dead_letter_entry(entry), entry);
  }
}

}  // namespace
