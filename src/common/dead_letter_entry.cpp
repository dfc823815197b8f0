/*
 * Turns a path's bytes into a dead-letter entry and back. encode_dead_letter_entry keeps a path as
 * it stands unless needs_escaping finds a reason to quote it. decode_dead_letter_entry accepts a
 * quoted entry only when re-encoding its unescaped bytes reproduces the entry exactly; otherwise
 * it returns the entry verbatim. unescape only checks that the escapes are well formed, so the
 * round-trip comparison is what rejects spellings the encoder would not produce, such as
 * upper-case hex digits.
 */
#include "common/dead_letter_entry.hpp"

#include <cstdint>
#include <optional>

#include "common/hex.hpp"
#include "common/render.hpp"
#include "common/utf8.hpp"

namespace quendrel::common {

namespace {

// Lower-case digits only: decode compares its re-encoding byte for byte, so an entry spelled with
// upper-case hex reads back verbatim.
constexpr char kHex[] = "0123456789abcdef";

// The fixed Unicode category Cc, so the set never moves with a library.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A leading quote forces the quoted form so that a plain entry can never look like a quoted one;
// invalid UTF-8 or any control code point forces it too. A path holding a tab needs escaping, a
// path holding only a backslash does not.
bool needs_escaping(std::string_view path) {
  if (path.starts_with('"')) return true;
  std::size_t pos = 0;
  while (pos < path.size()) {
    const auto cp = next_code_point(path, pos);
    // A nullopt marks bytes that are not valid UTF-8; pos has still moved past them, which the
    // encoder relies on.
    if (!cp || is_control(*cp)) return true;
  }
  return false;
}

// The bytes a quoted entry spells, or nothing when it is not well formed.
// Whether it is the canonical spelling is checked by the caller.
std::optional<std::string> unescape(std::string_view entry) {
  if (entry.size() < 2 || entry.front() != '"' || entry.back() != '"') return std::nullopt;
  const std::string_view body = entry.substr(1, entry.size() - 2);
  std::string out;
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i++];
    // An unescaped quote inside the body means the entry is not one quoted string.
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash at the very end has nothing to escape.
    if (i >= body.size()) return std::nullopt;
    switch (body[i++]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case 'x': {
        // \x takes exactly two hex digits, and the byte may be anything, including one that is not
        // valid UTF-8 by itself.
        if (body.size() - i < 2) return std::nullopt;
        const int hi = hex_digit_value(body[i]), lo = hex_digit_value(body[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
        i += 2;
        break;
      }
      case 'u': {
        if (i >= body.size() || body[i++] != '{') return std::nullopt;
        char32_t value = 0;
        int digits = 0;
        while (i < body.size() && body[i] != '}') {
          const int d = hex_digit_value(body[i++]);
          // At most six digits, enough for U+10FFFF; a seventh fails before value can overflow.
          if (d < 0 || ++digits > 6) return std::nullopt;
          value = value << 4 | static_cast<char32_t>(d);
        }
        if (i >= body.size() || digits == 0) return std::nullopt;
        ++i;  // the closing brace
        // Values past U+10FFFF and surrogates have no UTF-8 encoding, so they fail instead of
        // being appended.
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
        append_utf8(out, value);
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::string encode_dead_letter_entry(std::string_view path) {
  if (!needs_escaping(path)) return std::string(path);
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < path.size()) {
    const std::size_t start = pos;
    const auto cp = next_code_point(path, pos);
    // Each byte the decoder could not take is spelled on its own, so byte 0xFF becomes \xff.
    if (!cp) {
      for (std::size_t i = start; i < pos; ++i) {
        const auto b = static_cast<unsigned char>(path[i]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
      continue;
    }
    // When append_short_escape reports true it has already written the escape, so nothing else is
    // added for this code point.
    if (append_short_escape(out, *cp)) continue;
    if (is_control(*cp)) {
      append_unicode_escape(out, *cp);
    } else {
      // Other code points are copied as their original bytes, not re-encoded.
      out.append(path.substr(start, pos - start));
    }
  }
  out += '"';
  return out;
}

std::string decode_dead_letter_entry(std::string_view entry) {
  // Example: the entry "a\tb" unescapes to a, tab, b, whose encoding is that entry again, so the
  // path is returned. The entry "ab" unescapes to ab, which needs no escaping and encodes without
  // quotes, so the entry itself is the path.
  if (auto path = unescape(entry); path && encode_dead_letter_entry(*path) == entry) return std::move(*path);
  return std::string(entry);
}

}  // namespace quendrel::common
