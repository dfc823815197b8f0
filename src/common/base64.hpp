#pragma once
// Base64 of RFC 4648: the standard alphabet (section 4) and the URL-safe one
// (section 5). Decoding is strict: every character must belong to the chosen
// alphabet (no white space; callers strip it where their format allows it),
// the padding must follow the chosen mode, and the unused bits of the last
// character must be zero, so every accepted text is the one encoding of its
// bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/render.hpp"

namespace quendrel::common {

enum class Base64Alphabet { Standard, UrlSafe };

enum class Base64Padding {
  Required,   // the length is a multiple of 4, completed with "="
  Forbidden,  // no "=" anywhere; the length is not 1 modulo 4
  Optional,   // either of the two forms above
};

// The decoded bytes, or nullopt when the text is not base64 in that form.
std::optional<Bytes> base64_decode(std::string_view text, Base64Alphabet alphabet, Base64Padding padding);
// Appends the decoded bytes to `out`; on failure `out` keeps its old size.
bool base64_decode_append(std::string_view text, Base64Alphabet alphabet, Base64Padding padding, Bytes& out);

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, bool pad);

}  // namespace quendrel::common
