/*
 * Compiles exclusion regexes with RE2 and tests path texts against them. Each pattern is first
 * compiled on its own, so the first bad one can be reported by its index; then all of them are
 * compiled together into one unanchored set. A test uses the set when it exists and goes through
 * the patterns one by one when the set is missing or its match reports an error. A path that is
 * not valid UTF-8 is tested on its lossy text.
 */
#include "traversal/exclusion.hpp"

#include <re2/re2.h>
#include <re2/set.h>

#include "common/render.hpp"
#include "common/utf8.hpp"

namespace quendrel::traversal {

struct ExclusionPatterns::Compiled {
  std::vector<std::unique_ptr<re2::RE2>> each;
  std::unique_ptr<re2::RE2::Set> all;
};

namespace {

re2::RE2::Options pattern_options() {
  re2::RE2::Options options;
  // Compile errors reach the caller through the returned error, not through RE2's log.
  options.set_log_errors(false);
  return options;
}

}  // namespace

std::expected<ExclusionPatterns, traversal::WalkerError> ExclusionPatterns::compile(
    const std::vector<std::string>& patterns) {
  const re2::RE2::Options options = pattern_options();
  auto compiled = std::make_unique<Compiled>();
  // Stops at the first failure, counting from 0: for the patterns "a" and "(" the message names
  // #1.
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    auto re = std::make_unique<re2::RE2>(patterns[i], options);
    if (!re->ok()) {
      std::string cause = "Syntax(";
      common::append_text_string(cause, re->error());
      cause += ')';
      std::string message = "Error parsing the given Regular Expression #";
      common::append_u64(message, i);
      message.append(" '").append(patterns[i]).append("': ").append(re->error());
      return std::unexpected(
          traversal::DalInstantiationError{std::move(message), common::AnyError::from_text(std::move(cause))});
    }
    compiled->each.push_back(std::move(re));
  }
  // With no patterns no set is built; is_excluded then returns false because each is empty.
  if (!patterns.empty()) {
    auto set = std::make_unique<re2::RE2::Set>(options, re2::RE2::UNANCHORED);
    bool ok = true;
    for (const auto& p : patterns) ok = ok && set->Add(p, nullptr) >= 0;
    // Every pattern compiled on its own; should the set still refuse (its
    // memory budget), the patterns are tried one by one instead.
    if (ok && set->Compile()) compiled->all = std::move(set);
  }
  return ExclusionPatterns(std::move(compiled));
}

ExclusionPatterns::ExclusionPatterns(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
ExclusionPatterns::ExclusionPatterns(ExclusionPatterns&&) noexcept = default;
ExclusionPatterns& ExclusionPatterns::operator=(ExclusionPatterns&&) noexcept = default;
ExclusionPatterns::~ExclusionPatterns() = default;

bool ExclusionPatterns::is_excluded(std::string_view text) const {
  // A moved-from object has no compiled patterns and excludes nothing.
  if (!compiled_ || compiled_->each.empty()) return false;
  if (compiled_->all) {
    re2::RE2::Set::ErrorInfo info{};
    if (compiled_->all->Match(text, nullptr, &info)) return true;
    // A set match can give up (memory budget) and report no match; only a
    // clean "no" is trusted.
    if (info.kind == re2::RE2::Set::kNoError) return false;
  }
  for (const auto& re : compiled_->each) {
    // PartialMatch is unanchored like the set, so both paths give the same answer for the same
    // text.
    if (re2::RE2::PartialMatch(text, *re)) return true;
  }
  return false;
}

bool ExclusionPatterns::is_excluded_path(std::string_view path) const {
  if (!compiled_ || compiled_->each.empty()) return false;
  // Valid UTF-8 is tested as it stands, without making a copy.
  if (common::is_valid_utf8(path)) return is_excluded(path);
  return is_excluded(common::lossy_utf8(path));
}

}  // namespace quendrel::traversal
