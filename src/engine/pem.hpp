#pragma once
// Splits text into its PEM blocks (RFC 7468, read laxly) and OpenPGP armour
// blocks (RFC 4880 section 6.2).
//
// A block starts at a line "-----BEGIN <label>-----" and ends at the line
// "-----END <label>-----" with the same label. White space around lines and
// inside the body is ignored, lines may end in LF, CRLF or CR, and text
// outside blocks is skipped. Before the body may come header lines
// ("Name: value", as in RFC 1421 and OpenPGP armour), normally closed by a
// blank line. An armour checksum line ("=" and four base64 characters) as
// the last body line is dropped without being checked. One malformed block
// (no END line, another label on it, a BEGIN line inside the block, a body
// that is not base64) fails the whole split.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/render.hpp"

namespace quendrel::engine {

struct PemBlock {
  std::string label;       // the text between "BEGIN " and the closing hyphens
  std::string headers;     // the header lines, trimmed and joined by "\n"; empty when none
  common::Bytes contents;  // the decoded body

  friend bool operator==(const PemBlock&, const PemBlock&) = default;
};

// Where the next "-----BEGIN" starts at or after `pos`, or npos.
std::size_t find_pem_begin(std::string_view text, std::size_t pos);

// Space, tab, VT and FF: the blanks armored text may carry around its lines
// and words (CR and LF end lines, so they are never blanks).
inline bool is_armor_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

inline std::string_view trim_armor_blanks(std::string_view s) {
  while (!s.empty() && is_armor_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_armor_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Every block in order (possibly none), or a text telling what was wrong.
std::expected<std::vector<PemBlock>, std::string> split_pem_segments_raw(std::span<const std::uint8_t> bytes);

}  // namespace quendrel::engine
