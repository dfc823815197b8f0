#include "model/file_findings.hpp"

#include <array>
#include <utility>

namespace fs_scan_models {

namespace {

template <class Alt>
constexpr std::pair<std::string_view, ExtendedKeyUsage (*)()> named_usage() {
  return {Alt::kJsonName, [] { return ExtendedKeyUsage{Alt{}}; }};
}

// The usages that parse by name; "unknown" is handled on its own.
constexpr std::array kNamedUsages = {
    named_usage<ExtendedKeyUsage::ServerAuth>(),      named_usage<ExtendedKeyUsage::ClientAuth>(),
    named_usage<ExtendedKeyUsage::CodeSigning>(),     named_usage<ExtendedKeyUsage::EmailProtection>(),
    named_usage<ExtendedKeyUsage::TimeStamping>(),    named_usage<ExtendedKeyUsage::OcspSigning>(),
};

}  // namespace

std::string ExtendedKeyUsage::to_string() const {
  return std::visit(
      [](const auto& alt) -> std::string {
        using Alt = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<Alt, Unknown>) {
          std::string out = "unknown:";
          out += alt.value;
          return out;
        } else {
          return std::string(Alt::kJsonName);
        }
      },
      value);
}

std::expected<ExtendedKeyUsage, ParseExtendedKeyUsageError> ExtendedKeyUsage::from_str(std::string_view text) {
  for (const auto& [name, make] : kNamedUsages)
    if (text == name) return make();
  if (text == Unknown::kJsonName) return ExtendedKeyUsage{Unknown{}};
  return std::unexpected(ParseExtendedKeyUsageError{});
}

std::vector<std::reference_wrapper<const CryptographicMetadata>> CryptographicMetadata::flatten() const {
  std::vector<std::reference_wrapper<const CryptographicMetadata>> out;
  // An explicit stack of (list, next index) keeps deep nesting off the call
  // stack.
  std::vector<std::pair<const std::vector<CryptographicMetadata>*, std::size_t>> stack;
  auto visit = [&](const CryptographicMetadata& m) {
    if (const auto* multi = std::get_if<Multiple>(&m.value))
      stack.emplace_back(&multi->value, 0);
    else
      out.emplace_back(m);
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

}  // namespace fs_scan_models
