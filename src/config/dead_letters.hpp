#pragma once
// Dead-letter lines: after a meltdown the watchdog appends "\n# dl:" and a
// path to the configuration file, once per path. Neither file format may read
// past the first marker: a RON file would stop loading, and in YAML a path
// holding a line feed could inject keys.

#include <string>
#include <string_view>
#include <vector>

namespace quendrel::config {

inline constexpr std::string_view kDeadLetterMarker = "\n# dl:";

// The configuration proper: the text before the first marker.
inline std::string_view config_text_before_dead_letters(std::string_view text) {
  const auto at = text.find(kDeadLetterMarker);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

// The dead-letter lines: everything from the first marker to the end, as it
// stands, or nothing.
inline std::string_view dead_letter_lines(std::string_view text) {
  const auto at = text.find(kDeadLetterMarker);
  return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

// Every piece after a marker, verbatim, up to the next marker or the end.
inline std::vector<std::string> dead_letter_paths(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = text.find(kDeadLetterMarker);
  while (at != std::string_view::npos) {
    const std::size_t start = at + kDeadLetterMarker.size();
    const std::size_t next = text.find(kDeadLetterMarker, start);
    out.emplace_back(text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
    at = next;
  }
  return out;
}

}  // namespace quendrel::config
