/*
 * Wraps std::regex behind a pointer to an incomplete type, so only this file instantiates it. The
 * default ECMAScript grammar applies. The moves and destructor are defaulted here, where Compiled
 * is complete.
 */
#include "support/regex_oracle.hpp"

#include <iterator>
#include <regex>

namespace test_support {

struct Regex::Compiled {
  std::regex re;
};

// std::regex throws regex_error on an invalid pattern.
Regex::Regex(const std::string& pattern) : compiled_(std::make_unique<Compiled>(Compiled{std::regex(pattern)})) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

bool Regex::search(const std::string& text) const { return std::regex_search(text, compiled_->re); }

std::size_t Regex::count(const std::string& text) const {
  // sregex_iterator resumes after each match, so the count is of non-overlapping matches.
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), compiled_->re), std::sregex_iterator()));
}

std::optional<std::string> Regex::group(const std::string& text, std::size_t index) const {
  std::smatch m;
  if (!std::regex_search(text, m, compiled_->re)) return std::nullopt;
  // A group that did not take part in the match gives an empty string.
  return m[index].str();
}

}  // namespace test_support
