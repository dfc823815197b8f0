#include "engine/pem.hpp"

#include <optional>
#include <string_view>

#include "common/base64.hpp"
#include "common/utf8.hpp"

namespace scanner_core_common_impls {
namespace {

constexpr std::string_view kBegin = "-----BEGIN";
constexpr std::string_view kEnd = "-----END";
constexpr std::string_view kDashes = "-----";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Line ends: LF, CRLF or CR.
struct Line {
  std::string_view text;
  std::size_t next;  // where the following line starts
};

Line line_at(std::string_view s, std::size_t pos) {
  const std::size_t e = s.find_first_of("\r\n", pos);
  if (e == std::string_view::npos) return {s.substr(pos), s.size()};
  const std::size_t next = (s[e] == '\r' && e + 1 < s.size() && s[e + 1] == '\n') ? e + 2 : e + 1;
  return {s.substr(pos, e - pos), next};
}

// RFC 7468: labelchars are the printable ASCII characters but "-"; one "-"
// or one space may stand between two of them.
bool valid_label(std::string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c > 0x20 && c < 0x7F && c != '-') continue;
    if ((c == '-' || c == ' ') && i > 0 && i + 1 < label.size()) {
      const char before = label[i - 1], after = label[i + 1];
      if (before != '-' && before != ' ' && after != '-' && after != ' ') continue;
    }
    return false;
  }
  return true;
}

// "<marker> <label>-----" after trimming: the label, or nullopt.
std::optional<std::string_view> boundary_label(std::string_view line, std::string_view marker) {
  if (!line.starts_with(marker)) return std::nullopt;
  std::string_view rest = line.substr(marker.size());
  if (!rest.starts_with(' ') || !rest.ends_with(kDashes) || rest.size() < 1 + kDashes.size())
    return std::nullopt;
  const std::string_view label = rest.substr(1, rest.size() - 1 - kDashes.size());
  if (!valid_label(label)) return std::nullopt;
  return label;
}

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

bool is_armour_checksum(std::string_view t) {
  if (t.size() != 5 || t[0] != '=') return false;
  for (std::size_t i = 1; i < 5; ++i)
    if (!is_base64_char(t[i])) return false;
  return true;
}

// Only blanks between the start of the line and `at`. A byte-order mark
// opening the text counts as nothing, as editors on Windows often write one.
bool at_line_start(std::string_view s, std::size_t at) {
  while (at > 0 && is_blank(s[at - 1])) --at;
  if (at == 3 && s.starts_with("\xEF\xBB\xBF")) return true;
  return at == 0 || s[at - 1] == '\n' || s[at - 1] == '\r';
}

std::string quoted(std::string_view label) {
  std::string out = "\"";
  common::append_lossy_utf8(out, label);
  out += '"';
  return out;
}

}  // namespace

std::expected<std::vector<PemBlock>, std::string> split_pem_segments_raw(
    std::span<const std::uint8_t> bytes) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<PemBlock> blocks;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t b = s.find(kBegin, pos);
    if (b == std::string_view::npos) break;
    if (!at_line_start(s, b)) {
      pos = b + kBegin.size();
      continue;
    }
    const Line begin_line = line_at(s, b);
    const auto label = boundary_label(trim(begin_line.text), kBegin);
    if (!label) {
      // Not a boundary after all: ordinary text.
      pos = b + kBegin.size();
      continue;
    }

    PemBlock block;
    block.label = std::string(*label);
    std::vector<std::string_view> body;
    bool in_headers = true, saw_header = false, ended = false;
    std::size_t p = begin_line.next;
    while (p < s.size()) {
      const Line line = line_at(s, p);
      p = line.next;
      const std::string_view t = trim(line.text);
      if (t.starts_with(kEnd)) {
        const auto end_label = boundary_label(t, kEnd);
        if (!end_label) return std::unexpected("malformed END line in PEM block " + quoted(*label));
        if (*end_label != *label)
          return std::unexpected("PEM block " + quoted(*label) + " ends with label " + quoted(*end_label));
        ended = true;
        break;
      }
      if (t.starts_with(kBegin))
        return std::unexpected("PEM block " + quoted(*label) + " has no END line before the next BEGIN");
      if (t.empty()) {
        // A blank line closes the headers; elsewhere it is only white space.
        if (saw_header) in_headers = false;
        continue;
      }
      if (in_headers && t.find(':') != std::string_view::npos) {
        if (saw_header) block.headers += '\n';
        common::append_lossy_utf8(block.headers, t);
        saw_header = true;
        continue;
      }
      in_headers = false;
      body.push_back(t);
    }
    if (!ended) return std::unexpected("PEM block " + quoted(*label) + " has no END line");

    if (!body.empty() && is_armour_checksum(body.back())) body.pop_back();
    std::string text;
    for (std::string_view line : body)
      for (char c : line)
        if (!is_blank(c)) text += c;
    if (!common::base64_decode_append(text, common::Base64Alphabet::Standard,
                                      common::Base64Padding::Optional, block.contents))
      return std::unexpected("PEM block " + quoted(*label) + " has a body that is not base64");
    blocks.push_back(std::move(block));
    pos = p;
  }
  return blocks;
}

}  // namespace scanner_core_common_impls
