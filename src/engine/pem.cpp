#include "engine/pem.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/base64.hpp"
#include "common/utf8.hpp"

namespace quendrel::engine {
namespace {

constexpr std::string_view kBegin = "-----BEGIN";
constexpr std::string_view kEnd = "-----END";
constexpr std::string_view kDashes = "-----";


// The first CR or LF at or after a position. Each kind is found by memchr
// and kept until the position passes it: lines are asked for from left to
// right, so every byte is scanned about once per kind however the text's
// lines end (a text of CR-ended lines has no LF to find again and again).
class LineEnds {
 public:
  explicit LineEnds(std::string_view s) : s_(s) {}

  std::size_t first_at_or_after(std::size_t pos) { return std::min(next(pos, '\n', lf_), next(pos, '\r', cr_)); }

 private:
  // `at` is the first `c` at or after `from`, or the text's size.
  struct Found {
    std::size_t from = 0;
    std::size_t at = 0;
    bool known = false;
  };

  std::size_t next(std::size_t pos, char c, Found& f) {
    if (!f.known || pos < f.from || pos > f.at) {
      const void* hit = pos < s_.size() ? std::memchr(s_.data() + pos, c, s_.size() - pos) : nullptr;
      const std::size_t at =
          hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - s_.data()) : s_.size();
      f = {pos, at, true};
    }
    return f.at;
  }

  std::string_view s_;
  Found lf_;
  Found cr_;
};

// Line ends: LF, CRLF or CR.
struct Line {
  std::string_view text;
  std::size_t next;  // where the following line starts
};

Line line_at(std::string_view s, LineEnds& ends, std::size_t pos) {
  const std::size_t e = ends.first_at_or_after(pos);
  if (e >= s.size()) return {s.substr(pos), s.size()};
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
  if (!rest.starts_with(' ') || !rest.ends_with(kDashes) || rest.size() < 1 + kDashes.size()) return std::nullopt;
  const std::string_view label = rest.substr(1, rest.size() - 1 - kDashes.size());
  if (!valid_label(label)) return std::nullopt;
  return label;
}

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool is_armour_checksum(std::string_view t) {
  if (t.size() != 5 || t[0] != '=') return false;
  for (std::size_t i = 1; i < 5; ++i)
    if (!is_base64_char(t[i])) return false;
  return true;
}

// Body lines rarely hold blanks: the runs between them go in whole.
void append_without_blanks(std::string& out, std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t j = i;
    while (j < line.size() && !is_armor_blank(line[j])) ++j;
    out.append(line.substr(i, j - i));
    while (j < line.size() && is_armor_blank(line[j])) ++j;
    i = j;
  }
}

// Only blanks between the start of the line and `at`. A byte-order mark
// opening the text counts as nothing, as editors on Windows often write one.
bool at_line_start(std::string_view s, std::size_t at) {
  while (at > 0 && is_armor_blank(s[at - 1])) --at;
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

// The search goes from "B" to "B", which texts hold far fewer of than
// hyphens, and memchr finds fast.
std::size_t find_pem_begin(std::string_view s, std::size_t pos) {
  constexpr std::size_t kHyphens = 5;
  const char* const d = s.data();
  const std::size_t n = s.size();
  if (pos >= n) return std::string_view::npos;
  std::size_t at = pos + kHyphens;  // where the "B" would be
  while (at < n && n - at >= kBegin.size() - kHyphens) {
    const void* hit = std::memchr(d + at, kBegin[kHyphens], n - at);
    if (hit == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - d);
    if (s.substr(at - kHyphens).starts_with(kBegin)) return at - kHyphens;
    ++at;
  }
  return std::string_view::npos;
}

std::expected<std::vector<PemBlock>, std::string> split_pem_segments_raw(std::span<const std::uint8_t> bytes) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<PemBlock> blocks;
  LineEnds ends(s);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t b = find_pem_begin(s, pos);
    if (b == std::string_view::npos) break;
    if (!at_line_start(s, b)) {
      pos = b + kBegin.size();
      continue;
    }
    const Line begin_line = line_at(s, ends, b);
    const auto label = boundary_label(trim_armor_blanks(begin_line.text), kBegin);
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
      const Line line = line_at(s, ends, p);
      p = line.next;
      const std::string_view t = trim_armor_blanks(line.text);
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
    std::size_t body_size = 0;
    for (std::string_view line : body) body_size += line.size();
    std::string text;
    text.reserve(body_size);
    for (std::string_view line : body) append_without_blanks(text, line);
    if (!common::base64_decode_append(text, common::Base64Alphabet::Standard, common::Base64Padding::Optional,
                                      block.contents))
      return std::unexpected("PEM block " + quoted(*label) + " has a body that is not base64");
    blocks.push_back(std::move(block));
    pos = p;
  }
  return blocks;
}

}  // namespace quendrel::engine
