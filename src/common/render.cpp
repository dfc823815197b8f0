#include "common/render.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>

#include "common/utf8.hpp"

namespace quendrel::common {

// Linear scan; a replaced key keeps its original position, so keys stay unique and order reflects
// first insertion.
void TextMap::insert_or_assign(std::string key, std::string value) {
  for (auto& [k, v] : entries) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries.emplace_back(std::move(key), std::move(value));
}

const std::string* TextMap::find(std::string_view key) const {
  for (const auto& [k, v] : entries)
    if (k == key) return &v;
  return nullptr;
}

// Comparing sizes and then looking up each pair of a in b is enough only because insert_or_assign
// keeps keys unique.
bool operator==(const TextMap& a, const TextMap& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (const auto& [k, v] : a.entries) {
    const std::string* other = b.find(k);
    if (!other || *other != v) return false;
  }
  return true;
}

void append_u64(std::string& out, std::uint64_t v) {
  // 24 bytes hold the 20 digits of the largest uint64_t.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_i64(std::string& out, std::int64_t v) {
  // 24 bytes hold a sign plus 19 digits.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends the run of bytes that need no escaping; returns where it stopped.
template <class NeedsEscape>
std::size_t copy_plain_ascii(std::string& out, std::string_view s, std::size_t pos, NeedsEscape needs) {
  std::size_t start = pos;
  while (pos < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    // Any byte of 0x80 or above ends the run so the caller can decode a full UTF-8 sequence.
    if (c >= 0x80 || needs(c)) break;
    ++pos;
  }
  out.append(s.data() + start, pos - start);
  return pos;
}

bool text_needs_unicode_escape(char32_t c) {
  // Combining characters are escaped whatever their general category.
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    case U_SPACE_SEPARATOR: return c != U' ';
    default: return false;
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t pos = 0;
  auto needs = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; };
  while (pos < s.size()) {
    pos = copy_plain_ascii(out, s, pos, needs);
    if (pos >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      ++pos;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      continue;
    }
    std::size_t start = pos;
    if (next_code_point(s, pos)) out.append(s.data() + start, pos - start);
    else out.append(kReplacement);
  }
  out += '"';
}

void append_text_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t pos = 0;
  // Unlike the JSON form, DEL (0x7F) is also escaped.
  auto needs = [](unsigned char c) { return c < 0x20 || c == 0x7F || c == '"' || c == '\\'; };
  while (pos < s.size()) {
    pos = copy_plain_ascii(out, s, pos, needs);
    if (pos >= s.size()) break;
    std::size_t start = pos;
    auto cp = next_code_point(s, pos);
    if (!cp) {
      out.append(kReplacement);
      continue;
    }
    const char32_t c = *cp;
    if (append_short_escape(out, c)) continue;
    if (text_needs_unicode_escape(c)) {
      append_unicode_escape(out, c);
    } else {
      out.append(s.data() + start, pos - start);
    }
  }
  out += '"';
}

bool append_short_escape(std::string& out, char32_t c) {
  switch (c) {
    case 0: out += "\\0"; return true;
    case '\t': out += "\\t"; return true;
    case '\r': out += "\\r"; return true;
    case '\n': out += "\\n"; return true;
    case '\\': out += "\\\\"; return true;
    case '"': out += "\\\""; return true;
    default: return false;
  }
}

void append_unicode_escape(std::string& out, char32_t c) {
  out += "\\u{";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kHex[c & 0xF];
    c >>= 4;
  } while (c != 0);
  while (n > 0) out += digits[--n];
  out += '}';
}

}  // namespace quendrel::common
