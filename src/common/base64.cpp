/*
 * Decodes and encodes base64 in the standard or URL-safe alphabet. Decoding looks each character
 * up in a 256-entry table built at compile time and splits off trailing padding. It then checks
 * the length against the padding rule and turns each four characters into three bytes, with a
 * final two or three characters giving one or two bytes. Any character outside the alphabet,
 * including whitespace, fails the decode, and so do non-zero leftover bits.
 */
#include "common/base64.hpp"

#include <array>

namespace quendrel::common {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::uint8_t kInvalid = 0xFF;

// Every byte starts as kInvalid and only the 64 alphabet characters get their index, so "=" also
// maps to kInvalid.
constexpr std::array<std::uint8_t, 256> make_table(std::string_view alphabet) {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}

constexpr auto kStandardTable = make_table(kStandard);
constexpr auto kUrlSafeTable = make_table(kUrlSafe);

}  // namespace

bool base64_decode_append(std::string_view text, Base64Alphabet alphabet, Base64Padding padding, Bytes& out) {
  const auto& table = alphabet == Base64Alphabet::Standard ? kStandardTable : kUrlSafeTable;

  // Split off the padding: at most two "=" at the very end.
  std::size_t pads = 0;
  while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
  // A third trailing "=" stays in the body and later fails as an invalid character.
  const std::string_view body = text.substr(0, text.size() - pads);
  // Empty text gives rem 0 and, with no pads, passes every rule and succeeds with nothing
  // appended.
  const std::size_t rem = body.size() % 4;
  // One leftover character carries only 6 bits, too few for a byte.
  if (rem == 1) return false;
  // "QQ==" passes with a body of 2 plus 2 pads, while "QQ=" (3) and "QUJD=" (5) fail.
  if (pads > 0) {
    if (padding == Base64Padding::Forbidden) return false;
    // The padding must complete the last quantum exactly.
    if ((body.size() + pads) % 4 != 0) return false;
  } else if (rem != 0 && padding == Base64Padding::Required) {
    return false;
  }

  const std::size_t old_size = out.size();
  out.reserve(old_size + body.size() / 4 * 3 + 2);
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  const std::size_t full = body.size() - rem;
  for (std::size_t i = 0; i < full; i += 4) {
    const std::uint8_t a = table[p[i]], b = table[p[i + 1]], c = table[p[i + 2]], d = table[p[i + 3]];
    // Valid values stay below 64; kInvalid sets the top bits.
    if ((a | b | c | d) & 0xC0) {
      // A failure undoes only what this call appended; the earlier contents of out are kept.
      out.resize(old_size);
      return false;
    }
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  if (rem != 0) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < rem; ++k) {
      const std::uint8_t x = table[p[full + k]];
      if (x == kInvalid) {
        out.resize(old_size);
        return false;
      }
      v = (v << 6) | x;
    }
    // rem 2: 12 bits, one byte and 4 unused bits; rem 3: 18 bits, two bytes
    // and 2 unused bits. Non-zero unused bits mean a non-canonical text.
    if (rem == 2) {
      // For "QQ" each Q is 16, so v = 16 * 64 + 16 = 1040. Its low four bits are zero, and v >> 4
      // = 65 is the byte "A".
      if (v & 0x0F) {
        out.resize(old_size);
        return false;
      }
      out.push_back(static_cast<std::uint8_t>(v >> 4));
    } else {
      if (v & 0x03) {
        out.resize(old_size);
        return false;
      }
      out.push_back(static_cast<std::uint8_t>(v >> 10));
      out.push_back(static_cast<std::uint8_t>(v >> 2));
    }
  }
  return true;
}

std::optional<Bytes> base64_decode(std::string_view text, Base64Alphabet alphabet, Base64Padding padding) {
  Bytes out;
  if (!base64_decode_append(text, alphabet, padding, out)) return std::nullopt;
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, bool pad) {
  const std::string_view abc = alphabet == Base64Alphabet::Standard ? kStandard : kUrlSafe;
  std::string out;
  // This is the exact size when padding, since every started group of three bytes yields four
  // characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += abc[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte yields two characters and two leftover bytes yield three. For the byte 65,
  // both characters come from index 16, giving "QQ==" with padding.
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

}  // namespace quendrel::common
