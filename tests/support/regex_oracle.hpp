#pragma once
// ECMAScript regular expressions for tests that check texts against a
// pattern. std::regex is compiled once, in regex_oracle.cpp: instantiating it
// in a test file costs more than the tests themselves.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace test_support {

class Regex {
 public:
  explicit Regex(const std::string& pattern);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // A match anywhere in the text.
  bool search(const std::string& text) const;
  // How many non-overlapping matches the text holds.
  std::size_t count(const std::string& text) const;
  // The given group of the first match, or nothing without a match.
  std::optional<std::string> group(const std::string& text, std::size_t index) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace test_support
