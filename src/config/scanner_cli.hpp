#pragma once
// The command line: a hand-written parser over ScannerCli, the choice of the
// configuration file, and the merge of the options into a configuration.
//
// Nothing here ends the process: help, version, usage errors and a missing
// program name come back as a CliExit telling the caller what to print where
// and which exit code to use.

#include <concepts>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/scanner_config.hpp"

namespace quendrel::config {

struct ScannerCli {
  static constexpr std::string_view kName = "ScannerCli";
  std::optional<std::string> config_file;
  bool write_effective_config = false;
  bool show_effective_config = false;
  LogConfig log = LogConfig::empty();
  LogicConfig logic = LogicConfig::empty();
  DalConfig dal = DalConfig::empty();

  template <class V> void fields(V& v) const {
    v("config_file", config_file);
    v("write_effective_config", write_effective_config);
    v("show_effective_config", show_effective_config);
    v("log", log);
    v("logic", logic);
    v("dal", dal);
  }
  friend bool operator==(const ScannerCli&, const ScannerCli&) = default;

  // Every value the command line holds replaces the configuration's; what
  // it does not hold leaves the configuration alone.
  ScannerConfig merge_with_config(ScannerConfig config) &&;
};

// How a command-line record merges itself into a configuration.
template <class Cli, class Config>
concept CmdLineAndConfigIntegration = requires(Cli cli, Config config) {
  { std::move(cli).merge_with_config(std::move(config)) } -> std::same_as<Config>;
};
static_assert(CmdLineAndConfigIntegration<ScannerCli, ScannerConfig>);

enum class OutputStream { Stdout, Stderr };

// The run ends here: write `text` as is to `stream` and exit with `code`.
struct CliExit {
  int code = 0;
  OutputStream stream = OutputStream::Stdout;
  std::string text;
  friend bool operator==(const CliExit&, const CliExit&) = default;
};

inline constexpr std::string_view kCommandName = "cli-configs";
inline constexpr std::string_view kCommandVersion = "0.1.0";
inline constexpr std::string_view kMissingProgramName =
    "Program name couldn't be retrieve from args. Please specify which configuration file to use via command line.";

// `argv` is the process's whole argument list, program name first.
common::Result<ScannerCli, CliExit> parse_cmdline_args(std::span<const std::string> argv);

// The value of --config-file, unchanged, else the default path.
common::Result<std::filesystem::path, CliExit> get_config_file_path(std::span<const std::string> argv);

// The program name as invoked + ".config.ron" when that exists, else
// + ".config.yaml" when that exists, else + ".config.ron".
common::Result<std::filesystem::path, CliExit> default_config_file_path(std::span<const std::string> argv);

ScannerConfig merge_cmdline_args_with_configs(ScannerCli cli, ScannerConfig config);

// -h and --help.
std::string help_text(bool long_help);
std::string version_text();

}  // namespace quendrel::config
