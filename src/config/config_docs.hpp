#pragma once
// The documents that describe the configuration records to the person who
// edits the file; the loader turns them into the file's documentation block.

#include <array>

#include "config/loader.hpp"

namespace cli_configs {

extern const std::array<mervo_config_meld::EmbeddedEntry, 8> CONFIGS_DIR_SRC;

}  // namespace cli_configs
