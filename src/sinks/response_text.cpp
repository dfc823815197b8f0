/*
 * Decodes an error response body into UTF-8 text. A leading byte-order mark is checked first and
 * picks UTF-8 or UTF-16 in either byte order; otherwise the Content-Type charset label, trimmed
 * and lower-cased, selects a built-in decoder or, for any other label, an ICU converter with
 * substitution. An empty label, an ICU failure or a body too large for ICU's counts falls back to
 * lossy UTF-8. Both the UTF-16 and the ICU paths turn code units into UTF-8 through one
 * surrogate-pairing step, so unpaired surrogates end up as U+FFFD either way.
 */
#include "sinks/response_text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/utf8.hpp"

namespace quendrel::sinks::client {

namespace {

// Strips only spaces and tabs, the whitespace allowed around header parameters; any other byte,
// newlines included, stays in the text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Changes only A to Z, so labels compare case-insensitively in ASCII alone; bytes at or above 0x80
// are left as they are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

enum class Encoding { Utf8, Utf16Le, Utf16Be, Windows1252, Other };

// Exact comparison against lists of lower-case labels, so the caller must pass a trimmed, lowered
// label. A bare "utf-16" with no byte order is read as little-endian here.
Encoding classify(const std::string& label) {
  static constexpr std::string_view kUtf8[] = {"utf-8",         "utf8",          "unicode-1-1-utf-8",
                                               "unicode11utf8", "unicode20utf8", "x-unicode20utf8"};
  static constexpr std::string_view kUtf16Le[] = {"utf-16",    "utf-16le",        "unicode",    "ucs-2",
                                                  "csunicode", "iso-10646-ucs-2", "unicodefeff"};
  static constexpr std::string_view kUtf16Be[] = {"utf-16be", "unicodefffe"};
  // Web browsers read all of these as windows-1252, and so do servers' peers.
  static constexpr std::string_view kWin1252[] = {
      "windows-1252",   "cp1252",          "x-cp1252", "iso-8859-1",  "iso8859-1",  "iso88591",
      "iso_8859-1",     "iso_8859-1:1987", "latin1",   "l1",          "us-ascii",   "ascii",
      "ansi_x3.4-1968", "cp819",           "ibm819",   "csisolatin1", "iso-ir-100", "us"};
  for (auto l : kUtf8)
    if (label == l) return Encoding::Utf8;
  for (auto l : kUtf16Le)
    if (label == l) return Encoding::Utf16Le;
  for (auto l : kUtf16Be)
    if (label == l) return Encoding::Utf16Be;
  for (auto l : kWin1252)
    if (label == l) return Encoding::Windows1252;
  return Encoding::Other;
}

// UTF-16 code units to UTF-8, lone surrogates replaced.
void append_utf16(std::string& out, const std::vector<char16_t>& units) {
  // A high unit followed by a low unit forms one code point: 0xD83D then 0xDE00 gives 0x10000 +
  // (0x3D << 10) + 0x200 = 0x1F600, and both units are consumed.
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      common::append_utf8(out, c);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A high unit with no low unit after it, or a low unit on its own, becomes one U+FFFD; the
      // unit after it is then examined on its own.
      common::append_utf8(out, 0xFFFD);
    } else {
      common::append_utf8(out, u);
    }
  }
}

// Each pair of bytes forms one unit in the chosen order: bytes 0x00 0x41 give 0x0041 big-endian,
// and bytes 0x41 0x00 give the same unit little-endian. The mark itself has already been cut off
// by the caller.
std::string decode_utf16(std::string_view b, bool big_endian) {
  std::vector<char16_t> units;
  units.reserve(b.size() / 2);
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(b[i]);
    const auto b1 = static_cast<unsigned char>(b[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0));
  }
  std::string out;
  append_utf16(out, units);
  if (b.size() % 2 != 0) common::append_utf8(out, 0xFFFD);  // a dangling byte
  return out;
}

// Never fails: every byte yields exactly one code point. Bytes below 0x80 and from 0xA0 up are
// their own code points; the reserve is only a lower bound, since higher code points take several
// UTF-8 bytes.
std::string decode_windows_1252(std::string_view b) {
  static constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(b.size());
  for (char ch : b) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes 0x80 to 0x9F are looked up by their offset into the 32-entry table, so byte 0x85 reads
    // entry 5.
    if (c >= 0x80 && c < 0xA0) {
      common::append_utf8(out, kHigh[c - 0x80]);
    } else {
      common::append_utf8(out, c);
    }
  }
  return out;
}

// Lets the unique_ptr close the converter on every early return below.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// Any other charset ICU knows; nullopt-like empty result flagged by `ok`.
bool decode_with_icu(const std::string& label, std::string_view b, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(label.c_str(), &status));
  if (U_FAILURE(status) || !conv) return false;
  status = U_ZERO_ERROR;
  // With the substitute callback, bytes that are invalid in the charset become substitution
  // characters instead of failing the whole conversion.
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return false;
  // One input byte never yields more than two UTF-16 units in ICU's
  // converters; the bound comes from bytes actually received.
  std::vector<char16_t> units(b.size() * 2 + 1);
  status = U_ZERO_ERROR;
  const int32_t n =
      ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), b.data(),
                    static_cast<int32_t>(b.size()), &status);
  // n counts the units written; the resize drops the spare room left by the estimate.
  if (U_FAILURE(status) || n < 0) return false;
  units.resize(static_cast<std::size_t>(n));
  out.clear();
  append_utf16(out, units);
  return true;
}

}  // namespace

// Looks only at parameters after the first ';', so the media type itself is never read as a
// parameter. For "text/html; Charset=\"UTF-8\"" the key lowers to "charset" and the quotes are
// removed, giving UTF-8 with its case kept. The first charset parameter wins, and a quote on only
// one side stays in the value.
std::string charset_of(std::string_view content_type) {
  std::size_t semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    std::string_view rest = content_type.substr(semi + 1);
    const std::size_t next = rest.find(';');
    const std::string_view param = trim(rest.substr(0, next));
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && ascii_lower(trim(param.substr(0, eq))) == "charset") {
      std::string_view value = trim(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    if (next == std::string_view::npos) break;
    // next is measured from rest, which starts at semi + 1, so the following ';' sits at semi + 1
    // + next.
    semi += 1 + next;
  }
  return {};
}

std::string decode_response_text(std::string_view body, std::string_view content_type) {
  // The marks are tested before the header, so a mark overrides any declared charset and is
  // dropped from the text.
  if (body.starts_with("\xEF\xBB\xBF")) return common::lossy_utf8(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return decode_utf16(body.substr(2), false);
  if (body.starts_with("\xFE\xFF")) return decode_utf16(body.substr(2), true);
  // Trimmed again because quoted values may hold blanks inside the quotes.
  const std::string label = ascii_lower(trim(charset_of(content_type)));
  switch (label.empty() ? Encoding::Utf8 : classify(label)) {
    case Encoding::Utf8: return common::lossy_utf8(body);
    case Encoding::Utf16Le: return decode_utf16(body, false);
    case Encoding::Utf16Be: return decode_utf16(body, true);
    case Encoding::Windows1252: return decode_windows_1252(body);
    case Encoding::Other: break;
  }
  // ICU counts in int32_t; larger bodies are read as UTF-8.
  std::string out;
  // The unit buffer is 2 × size + 1; below 2^29 bytes that is at most 2^30 + 1 units, which fits
  // in int32_t.
  if (body.size() < (std::size_t{1} << 29) && decode_with_icu(label, body, out)) return out;
  return common::lossy_utf8(body);
}

}  // namespace quendrel::sinks::client
