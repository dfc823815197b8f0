#pragma once
// How one path is written after a dead-letter marker, so that the entry reads
// back to the path's exact bytes.
//
// Plain form: the path itself. Used for every path that is valid UTF-8,
// holds no control character (U+0000 to U+001F, U+007F to U+009F) and does
// not start with a double quote. Earlier versions wrote every entry this way,
// and a plain entry reads back verbatim, backslashes included, so Windows
// paths and existing files keep their meaning.
//
// Escaped form, for every other path: the path in double quotes, with
// backslash, double quote, line feed, carriage return, tab and NUL written as
// \\ \" \n \r \t \0, any other control character as \u{hex}, and each byte
// that is not part of valid UTF-8 as \xHH; hex digits are lower case, and
// everything else stands as it is. The entry then holds no line break, so it
// can never be split by, or be mistaken for, another marker.
//
// An entry is read as escaped form only when it is exactly the escaped form
// of a path that needs it; anything else, an entry that merely starts with a
// double quote included, is taken verbatim. Entries written in either form
// therefore never collide, and an entry of an earlier version changes its
// meaning only if the path it named was itself spelled like an escaped entry.

#include <string>
#include <string_view>

namespace quendrel::common {

std::string encode_dead_letter_entry(std::string_view path);

// The path's bytes that `entry` names.
std::string decode_dead_letter_entry(std::string_view entry);

}  // namespace quendrel::common
