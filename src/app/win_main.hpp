#pragma once
// The start-up of the scanner: banner, configuration (command line, file,
// merge, optional dump and rewrite), host identity, then the scan.

#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/scanner_cli.hpp"
#include "config/scanner_config.hpp"

namespace win_main {

// Runs the whole program on the calling thread. Help, version and usage
// errors end the process from inside; every other failure is the returned
// error text. `argv` is the whole argument list, program name first.
common::Result<void, std::string> main(std::span<const std::string> argv);

// "%a %b %e %H:%M:%S %Z %Y" in the C locale, where %Z is the offset from
// UTC as "+HH:MM" (from tm_gmtoff).
std::string rewrite_time_text(const std::tm& local);

// The text that stands where the documentation block would, in a file
// rewritten with the effective configuration.
std::string rewrite_header(std::string_view time_text, std::string_view backup_path_text,
                           const cli_configs::ScannerCli& cli, const cli_configs::ScannerConfig& previous);

}  // namespace win_main

namespace windows_fs_scanner {

// The process entry: never returns.
[[noreturn]] void main(int argc, char** argv);

}  // namespace windows_fs_scanner
