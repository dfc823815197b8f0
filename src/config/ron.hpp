#pragma once
// The RON side of the configuration file: a reader for the subset a
// configuration file uses (comments, the extension header, one map with
// quoted keys whose values are parsed generically) and the pretty writer.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/config_value.hpp"

namespace quendrel::config::ron {

// Nesting levels allowed, the root map included.
inline constexpr std::size_t kRecursionLimit = 128;

// Reads a whole RON text whose root is a map with quoted string keys.
// Values that no configuration field can hold are still parsed, so that an
// unknown key may hold anything RON can write.
common::Result<KeyValues, CodecError> read_root_map(std::string_view text);

// The pretty form: "\r\n" line breaks, four spaces per level, every entry and
// item on its own line ending with ",", no line break after the final "}".
std::string write_root_map(const KeyValues& entries);

}  // namespace quendrel::config::ron
