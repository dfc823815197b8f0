#pragma once
// The documents that describe the configuration records to the person who
// edits the file; the loader turns them into the file's documentation block.

#include <array>

#include "config/loader.hpp"

namespace quendrel::config {

extern const std::array<config::EmbeddedEntry, 8> CONFIGS_DIR_SRC;

}  // namespace quendrel::config
