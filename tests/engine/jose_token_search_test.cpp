// The hand-written compact-token search against the pattern it stands for,
// run by std::regex (through test_support::Regex) on many short texts built from the characters that
// matter (base64url letters, "e", "y", "w", dots and separators).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/extractors/jose_patterns.hpp"
#include "support/regex_oracle.hpp"

namespace {

using quendrel::engine::extractors::kJwtPattern;

const test_support::Regex& reference() {
  static const test_support::Regex re(
      "e[yw][A-Za-z0-9_-]+\\.(e[yw][A-Za-z0-9_-]+)?\\.[A-Za-z0-9_-]{2,}"
      "|e[yw][A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]{2,}\\.[A-Za-z0-9_-]{2,}\\.[A-Za-z0-9_-]{2,}");
  return re;
}

TEST(JoseTokenSearch, AgreesWithThePatternOnGeneratedTexts) {
  static constexpr char kAlphabet[] = {'e', 'y', 'w', 'J', 'A', '-', '.', '.', ' ', '='};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
  std::uniform_int_distribution<std::size_t> length(0, 26);
  int matched = 0;
  for (int n = 0; n < 40000; ++n) {
    std::string text(length(rng), ' ');
    for (char& c : text) c = kAlphabet[pick(rng)];
    const bool want = reference().search(text);
    matched += want ? 1 : 0;
    ASSERT_EQ(kJwtPattern.is_match(text), want) << '"' << text << '"';
  }
  // The texts must exercise both answers.
  EXPECT_GT(matched, 100);
}

TEST(JoseTokenSearch, TokensAmongDotsAndLongRuns) {
  const std::string run(600, 'A');
  const struct {
    std::string text;
    bool matches;
  } cases[] = {
      {"a.b.c.d.e.f. version 1.2.3 eyJ..ab", true},  // many dots before the token
      {run + "eyJ..ab", true},                       // token start deep in a long run
      {"eyJ" + run + "..ab", true},
      {run + "." + run + "." + run, false},  // dots but no object start
      {"eyJ.\neyK.ab", false},               // a line break ends the run
      {"eyJ..a.eyJ..ab", true},              // first try fails, second token matches
      {"...........", false},
      {"eyJ.", false},
      {"eyJ..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kJwtPattern.is_match(c.text), c.matches) << c.text.substr(0, 40);
}

}  // namespace
