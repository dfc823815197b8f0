// UTF-8 validation where ASCII is passed over a word at a time: a bad or
// cut sequence must be seen wherever it falls against the word boundaries.
#include <gtest/gtest.h>

#include <string>

#include "common/utf8.hpp"

namespace {

TEST(Utf8Validation, BadByteAtEveryOffsetOfAnAsciiRun) {
  for (std::size_t len = 1; len <= 72; ++len) {
    EXPECT_TRUE(quendrel::common::is_valid_utf8(std::string(len, 'a'))) << len;
    for (std::size_t at = 0; at < len; ++at) {
      std::string s(len, 'a');
      s[at] = '\x80';  // a lone continuation byte
      EXPECT_FALSE(quendrel::common::is_valid_utf8(s)) << len << " " << at;
      s[at] = '\x7F';  // the highest ASCII byte
      EXPECT_TRUE(quendrel::common::is_valid_utf8(s)) << len << " " << at;
    }
  }
}

TEST(Utf8Validation, SequencesAcrossWordBoundaries) {
  const struct {
    std::string seq;
    bool valid;
  } cases[] = {
      {"\xC3\xA9", true},      {"\xE2\x82\xAC", true},  {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},                                                        // cut after the lead byte
      {"\xE2\x82", false},     {"\xF0\x9F\x98", false}, {"\xC0\xAF", false},  // overlong
      {"\xED\xA0\x80", false},                                                // surrogate
  };
  for (const auto& c : cases) {
    for (std::size_t before = 0; before <= 40; ++before) {
      for (std::size_t after : {0u, 1u, 9u}) {
        const std::string s = std::string(before, 'x') + c.seq + std::string(after, 'y');
        // A cut sequence stays invalid when ASCII follows it.
        EXPECT_EQ(quendrel::common::is_valid_utf8(s), c.valid) << before << " " << after;
      }
    }
  }
  EXPECT_TRUE(quendrel::common::is_valid_utf8(""));
}

}  // namespace
