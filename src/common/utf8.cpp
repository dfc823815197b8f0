/*
 * Decodes, validates, repairs and encodes UTF-8 byte strings, and trims Unicode white space.
 * next_code_point is the only decoder. is_valid_utf8, append_lossy_utf8 and trim_white_space all
 * step through text with it and rely on how it moves the position on failure, so changing it
 * changes validation, replacement and trimming together.
 */
#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quendrel::common {

// Requires pos < s.size(), since the first byte is read unchecked. The lead byte fixes the length
// and narrows the range of the second byte only. This rejects overlong forms (E0, F0), surrogates
// (ED) and values above U+10FFFF (F4). Example: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  const unsigned char b0 = p[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes 80–BF and the leads C0, C1 and F5–FF are each one invalid byte.
    ++pos;
    return std::nullopt;
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    // A sequence cut off by the end leaves pos at n, so the whole tail counts as one invalid
    // subpart.
    if (i >= n) {
      pos = i;
      return std::nullopt;
    }
    const unsigned char b = p[i];
    const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    if (b < l || b > h) {
      pos = i;  // the offending byte starts the next attempt
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = i;
  return cp;
}

bool is_valid_utf8(std::string_view s) {
  const char* const p = s.data();
  const std::size_t n = s.size();
  std::size_t pos = 0;
  while (pos < n) {
    // Most text is ASCII: pass over it 32, then eight bytes at a time.
    while (n - pos >= 32) {
      std::uint64_t w[4];
      std::memcpy(w, p + pos, sizeof w);
      // The mask tests the top bit of every byte, and memcpy loads the words without needing
      // alignment.
      if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) break;
      pos += 32;
    }
    while (n - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p + pos, sizeof word);
      if (word & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos >= n) break;
    if (static_cast<unsigned char>(p[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!next_code_point(s, pos)) return false;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_lossy_utf8(std::string& out, std::string_view s) {
  std::size_t pos = 0;
  std::size_t run = 0;  // start of the pending valid run
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    // Valid stretches are copied in one append each. On failure, the bytes from run to start go
    // out, then U+FFFD, and the next run begins where the decoder stopped. Example: "a\xFFb" gives
    // "a", U+FFFD, "b".
    const std::size_t start = pos;
    if (next_code_point(s, pos)) continue;
    out.append(s.substr(run, start - run));
    out += "\xEF\xBF\xBD";
    run = pos;
  }
  out.append(s.substr(run));
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  // This is only a size hint, since each invalid byte can grow into three output bytes.
  out.reserve(s.size());
  append_lossy_utf8(out, s);
  return out;
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    auto c = next_code_point(s, next);
    if (!c || !is_unicode_white_space(*c)) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the previous code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    auto c = next_code_point(s, next);
    // The code point found by stepping back must decode and end exactly at end. A stray
    // continuation byte or an invalid sequence stops the trim there.
    if (!c || next != end || !is_unicode_white_space(*c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace quendrel::common
