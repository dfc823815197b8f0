#pragma once
// The texts of the start-up that a rewrite of the configuration file writes:
// the time of the rewrite and the header standing in for the documentation.

#include <ctime>
#include <string>
#include <string_view>

#include "config/scanner_cli.hpp"
#include "config/scanner_config.hpp"

namespace quendrel::app {

// "%a %b %e %H:%M:%S %Z %Y" in the C locale, where %Z is the offset from
// UTC as "+HH:MM" (from tm_gmtoff).
std::string rewrite_time_text(const std::tm& local);

// The text that stands where the documentation block would, in a file
// rewritten with the effective configuration.
std::string rewrite_header(std::string_view time_text, std::string_view backup_path_text, const config::ScannerCli& cli,
                           const config::ScannerConfig& previous);

}  // namespace quendrel::app
