#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendrel::common {

// Decodes one code point at `pos`. On success advances `pos` past it. On an
// invalid sequence returns nullopt and advances `pos` past the maximal
// invalid subpart (at least one byte), so lossy decoding emits one U+FFFD.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& pos);

bool is_valid_utf8(std::string_view s);

// Lossy UTF-8: each maximal invalid subpart becomes one U+FFFD.
std::string lossy_utf8(std::string_view s);
// Appends the lossy form of `s` to `out`.
void append_lossy_utf8(std::string& out, std::string_view s);

void append_utf8(std::string& out, char32_t c);

bool is_unicode_white_space(char32_t c);
// Strips leading and trailing Unicode White_Space. `s` must be valid UTF-8.
std::string_view trim_white_space(std::string_view s);

}  // namespace quendrel::common
