#pragma once
// The YAML side of the configuration file: yaml-cpp parses, we resolve plain
// scalars by the YAML 1.2 core schema ourselves, and a small writer of our
// own produces the block form.

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/config_value.hpp"

namespace quendrel::config::yaml {

// Reads one YAML document whose root is a mapping. Entries keep file order
// and repeated keys.
common::Result<KeyValues, CodecError> read_root_map(std::string_view text);

// The block form; the text ends with a line break.
std::string write_root_map(const KeyValues& entries);

// What an untagged plain scalar means under the core schema: null, a
// boolean, an integer, a float (Other) or text. `yes` and `on` are text.
Value resolve_plain_scalar(std::string_view s);

}  // namespace quendrel::config::yaml
