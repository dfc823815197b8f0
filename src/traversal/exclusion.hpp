#pragma once
// The exclusion patterns both walkers share: compiled once, and a path text
// is tested against all of them in one pass.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "traversal/dal_error.hpp"

namespace re2 {
class RE2;
}

namespace quendrel::traversal {

class ExclusionPatterns {
 public:
  static std::expected<ExclusionPatterns, traversal::WalkerError> compile(const std::vector<std::string>& patterns);

  ExclusionPatterns(ExclusionPatterns&&) noexcept;
  ExclusionPatterns& operator=(ExclusionPatterns&&) noexcept;
  ~ExclusionPatterns();

  // True when any pattern matches anywhere in `text` (valid UTF-8).
  bool is_excluded(std::string_view text) const;
  // The same for the lossy UTF-8 text of a path's bytes. Without patterns
  // no text is made, and a path that is valid UTF-8 is its own text.
  bool is_excluded_path(std::string_view path) const;

 private:
  struct Compiled;
  explicit ExclusionPatterns(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace quendrel::traversal
