// The renderers of a file finding and its flattening, apart from its special
// members: each visits all fourteen alternatives.

#include "model/file_findings.hpp"

#include <utility>

namespace quendrel::model {

void CryptographicMetadata::write_json(common::JsonWriter& w) const { w.value(value); }
void CryptographicMetadata::write_text(common::TextWriter& w) const { w.value(value); }

std::vector<std::reference_wrapper<const CryptographicMetadata>> CryptographicMetadata::flatten() const {
  std::vector<std::reference_wrapper<const CryptographicMetadata>> out;
  // An explicit stack of (list, next index) keeps deep nesting off the call
  // stack.
  std::vector<std::pair<const std::vector<CryptographicMetadata>*, std::size_t>> stack;
  auto visit = [&](const CryptographicMetadata& m) {
    if (const auto* multi = std::get_if<Multiple>(&m.value)) stack.emplace_back(&multi->value, 0);
    else out.emplace_back(m);
  };
  visit(*this);
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list->size()) {
      stack.pop_back();
      continue;
    }
    const CryptographicMetadata& item = (*list)[next++];
    visit(item);  // may grow the stack; `list`/`next` are not used after this
  }
  return out;
}

}  // namespace quendrel::model
