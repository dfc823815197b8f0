/*
 * Parses the scanner's command line into a ScannerCli, renders the help and version texts, chooses
 * the configuration file path, and folds the parsed options into a ScannerConfig. One static table
 * of OptionSpec rows drives both option lookup during parsing and the order and wording of the
 * help screen. Parser walks the arguments once and hands each long or short option to take(),
 * which validates and stores its value. take() may instead record a CliExit for help or version,
 * which ends the walk. Callers get either a filled ScannerCli or a CliExit, and then
 * merge_with_config lets only the options actually given replace configuration values.
 */
#include "config/scanner_cli.hpp"

#include <sys/stat.h>

#include <array>
#include <limits>
#include <utility>

#include "common/utf8.hpp"

namespace quendrel::config {
namespace {

// Each enumerator's numeric value indexes Parser::seen_, so the number of enumerators must stay
// equal to that array's size and to the options() table, which is 12 for all three.
enum class Opt {
  ConfigFile,
  WriteEffectiveConfig,
  ShowEffectiveConfig,
  MaxTraversed,
  MaxInspected,
  NetworkScan,
  FilesystemScan,
  DalImpl,
  IncludedRootPaths,
  ExcludedPathRegexes,
  Help,
  Version,
};

// One row of the option table. An empty value_name makes take() treat the option as a flag that
// rejects any value, and repeats lifts the once-only check.
struct OptionSpec {
  Opt id;
  std::string_view long_name;
  char short_name;              // '\0' when there is none
  std::string_view value_name;  // empty for a flag
  bool repeats;
  std::string_view help;
  std::string_view long_help;  // empty: the short help serves
};

constexpr std::string_view kConfigFileHelp =
    "Specifies the configuration file to be used when scanning. If none is specified, use the default file, "
    "located at the same path as the executable, having the same name + the '.config.ron' extension";
constexpr std::string_view kWriteHelp =
    "USE WITH CAUTION: If specified, cause the configuration file to be re-written with the effective "
    "configuration after merging the existing config file and the given command line options";

// Built once into a function-local static, because the table keeps only a string_view to this
// text, and the text must outlive every use of that view.
const std::string& config_file_long_help() {
  static const std::string text = std::string(kConfigFileHelp) +
                                  ".\n\nSupported formats & extensions are: '.ron': use the RON file format; "
                                  "'.yaml' & '.yml': use the YML file format.\n\n"
                                  "If the specified file doesn't exist, one will be created with the default values.";
  return text;
}
// Static for the same reason as config_file_long_help: the table holds a view into it.
const std::string& write_long_help() {
  static const std::string text = std::string(kWriteHelp) +
                                  ".\n\n--> Any comments or data overridden by the command line arguments will be lost."
                                  "\n\nAs a backup, the old config file will be renamed by adding a '~' (tilde) at "
                                  "the end of its name.";
  return text;
}

// Rows appear in the order help_text prints them. Help and Version are marked repeatable, though
// the first of them ends parsing anyway. The three rows with empty help still get possible-values
// lines from help_text.
const std::array<OptionSpec, 12>& options() {
  static const std::array<OptionSpec, 12> table = {{
      {Opt::ConfigFile, "config-file", 'c', "CONFIG_FILE", false, kConfigFileHelp, config_file_long_help()},
      {Opt::WriteEffectiveConfig, "write-effective-config", '\0', "", false, kWriteHelp, write_long_help()},
      {Opt::ShowEffectiveConfig, "show-effective-config", '\0', "", false,
       "Makes the program dump (to stderr) the \"effective configuration\" being used -- the result from loading "
       "the configuration file, then applying the command line options",
       ""},
      {Opt::MaxTraversed, "maximum-traversed-files-per-second", '\0', "MAXIMUM_TRAVERSED_FILES_PER_SECOND", false,
       "Restricts the maximum rate at which the filesystem is traversed, so to reduce the IO required for "
       "scanning.\\ Set it to 100 to keep the process at sub-1% CPU usage",
       ""},
      {Opt::MaxInspected, "maximum-inspected-files-per-second", '\0', "MAXIMUM_INSPECTED_FILES_PER_SECOND", false,
       "Restricts the maximum rate at which files (that appear to be of interest) are opened and analyzed, which "
       "may help to reduce both the RAM and CPU required by the scanning process. \\ Set it to 5 to keep the "
       "process at sub-1% CPU usage and RAM below 10MiB usage",
       ""},
      {Opt::NetworkScan, "network-scan-enabled", '\0', "NETWORK_SCAN_ENABLED", false, "", ""},
      {Opt::FilesystemScan, "filesystem-scan-enabled", '\0', "FILESYSTEM_SCAN_ENABLED", false, "", ""},
      {Opt::DalImpl, "dal-impl", '\0', "DAL_IMPL", false, "", ""},
      {Opt::IncludedRootPaths, "included-root-paths", '\0', "INCLUDED_ROOT_PATHS", true,
       "One or more paths to scan for cryptographic material", ""},
      {Opt::ExcludedPathRegexes, "excluded-path-regexes", '\0', "EXCLUDED_PATH_REGEXES", true,
       "One or more regular expressions that, if matched, will exclude the path from the scan", ""},
      {Opt::Help, "help", 'h', "", true, "Print help (see more with '--help')", "Print help (see a summary with '-h')"},
      {Opt::Version, "version", 'V', "", true, "Print version", ""},
  }};
  return table;
}

// Entry k is printed beside kAllDalImpls[k] in the long help, so this list must keep the order of
// kAllDalImpls.
constexpr std::array<std::string_view, 4> kDalImplDescriptions = {
    "EXPERIMENTAL: always re-scans all the filesystem using the synchronous directory-walking APIs. It is 2.5x "
    "faster than [AsyncStatelessFilesystemTraversal] for the directory traversal in isolation from the rest of "
    "the logic, but it needs at least 2 worker threads of the async runtime: without them there is no effective "
    "concurrency, and it may be 10x slower",
    "The recommended \"stateless\" implementation -- always re-scans all the filesystem using the asynchronous APIs",
    "Keeps a \"state\" datastore and only re-scans new or changed files. Trades off opening scanned files "
    "everytime for having a local datastore to consult if re-reading them is really necessary.\\ This might reduce "
    "the traffic when scanning huge network shares",
    "Only useful for long-runners -- do a `StatelessFilesystemTraversal` then uses the OS FS Notify APIs to detect "
    "changed files.\\ This is the preferred implementation if the process is a long-runner: when it is able to "
    "perform several scans between restarts",
};

constexpr std::string_view kAbout = "Shared CLI options for all the Filesystem Scanner Command-line Applications";
constexpr std::string_view kUsage = "Usage: cli-configs [OPTIONS]";

// Gives the spelling used in help and error messages. The row for config-file gives "--config-file
// <CONFIG_FILE>", and a flag such as help gives just "--help".
std::string display_name(const OptionSpec& o) {
  std::string s = "--";
  s.append(o.long_name);
  if (!o.value_name.empty()) {
    s += " <";
    s.append(o.value_name);
    s += '>';
  }
  return s;
}

// Used to name arguments in error messages before any UTF-8 check has been made on them, so the
// raw bytes are appended through common::append_lossy_utf8.
std::string single_quoted(std::string_view raw) {
  std::string s = "'";
  common::append_lossy_utf8(s, raw);
  s += '\'';
  return s;
}

// Every parse failure is built here: exit code 2 on stderr, with the message followed by the usage
// line and a pointer to --help.
CliExit usage_error(std::string message) {
  std::string text = "error: ";
  text += message;
  text += "\n\n";
  text.append(kUsage);
  text += "\n\nFor more information, try '--help'.\n";
  return CliExit{2, OutputStream::Stderr, std::move(text)};
}

// Accepts an optional leading '+' and then decimal digits only, using a 64-bit accumulator that is
// checked against the 32-bit limit after each digit so it cannot wrap. "+42" gives 42 and "007"
// gives 7, while "", "+", "-1", "1.5" and "4294967296" all give nullopt.
std::optional<std::uint32_t> parse_rate(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  // Zero is rejected, so every result lies in 1..4294967295, the range named in take()'s error
  // message.
  if (v == 0) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Lists the accepted spellings for the --dal-impl error in kAllDalImpls order, each single-quoted
// and separated by ", ", for example 'syncStatelessFilesystemTraversal',
// 'asyncStatelessFilesystemTraversal'.
std::string dal_impl_choices() {
  std::string s;
  for (DalImpl d : kAllDalImpls) {
    if (!s.empty()) s += ", ";
    s += '\'';
    s.append(cli_name(d));
    s += '\'';
  }
  return s;
}

// A single-use parser over the arguments after the program name. run() owns the loop index i_, and
// take() advances it when an option's value is the next argument.
class Parser {
 public:
  explicit Parser(std::span<const std::string> args) : args_(args) {}

  common::Result<ScannerCli, CliExit> run() {
    // Arguments are handled strictly left to right, so the first error or help/version request
    // wins. "--bogus --help" reports the unknown option, while "--help --bogus" prints help.
    for (i_ = 0; i_ < args_.size(); ++i_) {
      const std::string& arg = args_[i_];
      if (arg.size() > 2 && arg.starts_with("--")) {
        const auto eq = arg.find('=');
        // For "--config-file=x", eq is 13, so the name is the 11 characters from offset 2,
        // "config-file". Without an '=' the whole rest of the argument is the name.
        const std::string_view name = std::string_view(arg).substr(2, eq == std::string::npos ? eq : eq - 2);
        const OptionSpec* o = find_long(name);
        // The message names only the part before '=', so a joined value never appears in an
        // unknown-option error.
        if (!o) return std::unexpected(usage_error("unknown option " + single_quoted(arg.substr(0, eq))));
        std::optional<std::string_view> joined;
        // An '=' with nothing after it still gives a present but empty value. A flag then fails,
        // and a value option receives "".
        if (eq != std::string::npos) joined = std::string_view(arg).substr(eq + 1);
        long_form_ = true;  // --help shows the long texts
        if (auto r = take(*o, joined); !r) return std::unexpected(std::move(r.error()));
      } else if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') {
        // "-c path", "-cpath" and "-c=path" all yield the same value, because one '=' right after
        // the letter is dropped. A lone "-" fails the size test above and lands in the positional
        // branch.
        const OptionSpec* o = find_short(arg[1]);
        if (!o) return std::unexpected(usage_error("unknown option " + single_quoted(arg.substr(0, 2))));
        std::optional<std::string_view> joined;
        if (arg.size() > 2) {
          std::string_view rest = std::string_view(arg).substr(2);
          if (rest.front() == '=') rest.remove_prefix(1);
          joined = rest;
        }
        long_form_ = false;
        if (auto r = take(*o, joined); !r) return std::unexpected(std::move(r.error()));
      } else {
        // After "--" every argument is positional, so the first one after it
        // is the offending value; a lone "--" is named itself.
        const std::string& bare = arg == "--" && i_ + 1 < args_.size() ? args_[i_ + 1] : arg;
        return std::unexpected(
            usage_error("unexpected argument " + single_quoted(bare) + ": this command takes no positional arguments"));
      }
      // take() records help and version in exit_, and they are returned here before any later
      // argument is examined.
      if (exit_) return std::unexpected(std::move(*exit_));
    }
    // With no arguments at all this is a default-constructed ScannerCli.
    return std::move(cli_);
  }

 private:
  // Linear, exact and case-sensitive match, so abbreviations such as "--conf" are unknown options.
  static const OptionSpec* find_long(std::string_view name) {
    for (const auto& o : options())
      if (o.long_name == name) return &o;
    return nullptr;
  }
  // The '\0' guard keeps an argument whose second byte is NUL from matching the rows that have no
  // short name.
  static const OptionSpec* find_short(char c) {
    for (const auto& o : options())
      if (o.short_name != '\0' && o.short_name == c) return &o;
    return nullptr;
  }

  // Applies one occurrence of an option. It enforces the once-only rule, then either sets a flag
  // or fetches, checks and stores a value, and returns a usage-error CliExit at the first problem.
  common::Result<void, CliExit> take(const OptionSpec& o, std::optional<std::string_view> joined) {
    const std::size_t index = static_cast<std::size_t>(o.id);
    // seen_ is keyed by the option, not its spelling, so "-c a --config-file b" counts as the same
    // option given twice.
    if (!o.repeats && seen_[index])
      return std::unexpected(usage_error("option " + quote_name(o) + " cannot be given more than once"));
    seen_[index] = true;

    if (o.value_name.empty()) {
      // "--help=x" and "-hx" both fail here, since any joined text, even an empty one, is an error
      // for a flag.
      if (joined)
        return std::unexpected(
            usage_error("option " + quote_name(o) + " takes no value, but " + single_quoted(*joined) + " was given"));
      switch (o.id) {
        case Opt::WriteEffectiveConfig: cli_.write_effective_config = true; break;
        case Opt::ShowEffectiveConfig: cli_.show_effective_config = true; break;
        // The help flavour follows the spelling that asked for it: --help has set long_form_ and
        // gets the long texts, and -h gets the short ones.
        case Opt::Help: exit_ = CliExit{0, OutputStream::Stdout, help_text(long_form_)}; break;
        case Opt::Version: exit_ = CliExit{0, OutputStream::Stdout, version_text()}; break;
        default: break;
      }
      return {};
    }

    std::string_view value;
    // A joined value is used as is, even when it starts with '-'. That makes "--config-file=-x"
    // the only way to pass such a value.
    if (joined) {
      value = *joined;
    } else {
      // A separate argument that looks like an option is never a value.
      if (i_ + 1 >= args_.size() || args_[i_ + 1].starts_with("-"))
        return std::unexpected(usage_error("option " + quote_name(o) + " requires a value"));
      // The pre-increment consumes the value argument, so the loop's own ++i_ then moves past it.
      value = args_[++i_];
    }
    // Only option values are checked for UTF-8. Once a value passes, it is stored unchanged.
    if (!common::is_valid_utf8(value))
      return std::unexpected(usage_error("invalid UTF-8 in the value of option " + quote_name(o)));

    switch (o.id) {
      case Opt::ConfigFile: cli_.config_file = std::string(value); break;
      case Opt::MaxTraversed:
      case Opt::MaxInspected: {
        const auto rate = parse_rate(value);
        if (!rate)
          return std::unexpected(usage_error("invalid value " + single_quoted(value) + " for " + quote_name(o) +
                                             ": expected an integer from 1 to 4294967295"));
        // The parsed rate goes into whichever of the two throttling fields this option names.
        auto& t = cli_.logic.throttling_options;
        (o.id == Opt::MaxTraversed ? t.maximum_traversed_files_per_second : t.maximum_inspected_files_per_second) =
            *rate;
        break;
      }
      case Opt::NetworkScan:
      case Opt::FilesystemScan: {
        // Only the exact lowercase words are accepted, so "True" or "1" is a usage error. Either
        // word sets the field, so "false" still overrides the configuration in merge_with_config.
        if (value != "true" && value != "false")
          return std::unexpected(usage_error("invalid value " + single_quoted(value) + " for " + quote_name(o) +
                                             ": expected 'true' or 'false'"));
        auto& s = cli_.logic.enabled_scans;
        (o.id == Opt::NetworkScan ? s.network_scan_enabled : s.filesystem_scan_enabled) = value == "true";
        break;
      }
      case Opt::DalImpl: {
        // Matching uses the camel-case names from cli_name, not the PascalCase names used in
        // configuration files.
        const auto d = dal_impl_from_cli_name(value);
        if (!d)
          return std::unexpected(usage_error("invalid value " + single_quoted(value) + " for " + quote_name(o) +
                                             ": expected one of " + dal_impl_choices()));
        cli_.dal.dal_impl = *d;
        break;
      }
      // Each occurrence appends one value, so "--included-root-paths /a --included-root-paths /b"
      // yields {"/a", "/b"}.
      case Opt::IncludedRootPaths: cli_.dal.common_options.included_root_paths.emplace_back(value); break;
      case Opt::ExcludedPathRegexes: cli_.dal.common_options.excluded_path_regexes.emplace_back(value); break;
      default: break;
    }
    return {};
  }

  std::string quote_name(const OptionSpec& o) const { return "'" + display_name(o) + "'"; }

  // A view of the caller's strings, which must outlive run(); taken values point into them until
  // they are copied into cli_.
  std::span<const std::string> args_;
  std::size_t i_ = 0;
  ScannerCli cli_;
  // One flag per Opt value, used for the once-only check.
  std::array<bool, 12> seen_{};
  // Set only by help or version, and checked by run() after each option.
  std::optional<CliExit> exit_;
  bool long_form_ = false;
};

// Splits the text at each '\n' and emits each piece on its own line. Non-empty pieces get a
// ten-space indent, and blank ones stay empty, so "A.\n\nB" becomes "          A.\n\n
// B\n".
void append_wrapped_paragraphs(std::string& out, std::string_view text) {
  // Paragraphs keep their blank line; every line is indented under the option.
  std::size_t start = 0;
  // The <= bound lets a text that ends in '\n' emit one final empty line. The loop always leaves
  // through the npos break.
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    const std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty()) out += "          ";
    out.append(line);
    out += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

}  // namespace

// Builds the whole help screen from the option table, in table order. long_help picks each row's
// long text where one exists and adds a blank line between options. Rows without a short name are
// padded with six spaces so that all long names line up.
std::string help_text(bool long_help) {
  std::string out;
  out.append(kAbout);
  out += "\n\n";
  out.append(kUsage);
  out += "\n\nOptions:\n";
  bool first = true;
  for (const auto& o : options()) {
    if (long_help && !first) out += '\n';
    first = false;
    out += o.short_name ? std::string("  -") + o.short_name + ", " : std::string("      ");
    out += display_name(o);
    out += '\n';
    const std::string_view text = long_help && !o.long_help.empty() ? o.long_help : o.help;
    if (!text.empty()) append_wrapped_paragraphs(out, text);
    // Value sets are printed here rather than taken from the table. The scan switches get a
    // bracketed list. For --dal-impl the short form gets a bracketed list, and the long form gets
    // one line per implementation with its kDalImplDescriptions entry.
    if (o.id == Opt::NetworkScan || o.id == Opt::FilesystemScan) {
      out += "          [possible values: true, false]\n";
    } else if (o.id == Opt::DalImpl) {
      if (long_help) {
        out += "          Possible values:\n";
        for (std::size_t k = 0; k < kAllDalImpls.size(); ++k) {
          out += "          - ";
          out.append(cli_name(kAllDalImpls[k]));
          out += ": ";
          out.append(kDalImplDescriptions[k]);
          out += '\n';
        }
      } else {
        out += "          [possible values: ";
        for (std::size_t k = 0; k < kAllDalImpls.size(); ++k) {
          if (k) out += ", ";
          out.append(cli_name(kAllDalImpls[k]));
        }
        out += "]\n";
      }
    }
  }
  return out;
}

// Gives kCommandName, a space, kCommandVersion and a newline, so "cli-configs 0.1.0\n".
std::string version_text() {
  std::string out(kCommandName);
  out += ' ';
  out.append(kCommandVersion);
  out += '\n';
  return out;
}

// Skips argv[0], the program name. An empty argv parses as no arguments and yields a default
// ScannerCli.
common::Result<ScannerCli, CliExit> parse_cmdline_args(std::span<const std::string> argv) {
  return Parser(argv.empty() ? argv : argv.subspan(1)).run();
}

// An empty argv or an empty program name leaves nothing to derive a path from, so the result is
// exit code 101 on stderr. Existence is tested with stat, so anything stat reaches counts, a
// directory included, and any stat failure counts as absent. The '.yml' extension is never probed.
common::Result<std::filesystem::path, CliExit> default_config_file_path(std::span<const std::string> argv) {
  if (argv.empty() || argv.front().empty())
    return std::unexpected(CliExit{101, OutputStream::Stderr, std::string(kMissingProgramName) + "\n"});
  const std::string& program = argv.front();
  struct stat st {};
  std::string ron = program + ".config.ron";
  if (::stat(ron.c_str(), &st) == 0) return std::filesystem::path(ron);
  std::string yaml = program + ".config.yaml";
  if (::stat(yaml.c_str(), &st) == 0) return std::filesystem::path(yaml);
  return std::filesystem::path(ron);
}

// Parses the whole command line first, so --help, --version or a usage error produces the same
// CliExit here as in a full parse.
common::Result<std::filesystem::path, CliExit> get_config_file_path(std::span<const std::string> argv) {
  auto cli = parse_cmdline_args(argv);
  if (!cli) return std::unexpected(std::move(cli.error()));
  if (cli->config_file) return std::filesystem::path(*cli->config_file);
  return default_config_file_path(argv);
}

// Consumes the ScannerCli and moves its lists into the result. A field counts as given when it is
// set: non-empty lists and wanted_metadata, set optionals and a non-zero runtime_threads.
// config_file and the two effective-config flags are not part of ScannerConfig and stay with the
// caller.
ScannerConfig ScannerCli::merge_with_config(ScannerConfig config) && {
  auto& logic_cfg = config.logic;
  if (!logic.wanted_metadata.empty()) logic_cfg.wanted_metadata = std::move(logic.wanted_metadata);
  const auto& rates = logic.throttling_options;
  if (rates.maximum_traversed_files_per_second)
    logic_cfg.throttling_options.maximum_traversed_files_per_second = rates.maximum_traversed_files_per_second;
  if (rates.maximum_inspected_files_per_second)
    logic_cfg.throttling_options.maximum_inspected_files_per_second = rates.maximum_inspected_files_per_second;
  if (log.dummy) config.log.dummy = log.dummy;
  if (dal.dal_impl) config.dal.dal_impl = dal.dal_impl;
  auto& common = dal.common_options;
  if (!common.included_root_paths.empty())
    config.dal.common_options.included_root_paths = std::move(common.included_root_paths);
  if (!common.excluded_path_regexes.empty())
    config.dal.common_options.excluded_path_regexes = std::move(common.excluded_path_regexes);
  if (logic.runtime.runtime_threads != 0) logic_cfg.runtime.runtime_threads = logic.runtime.runtime_threads;
  // The test is on presence, not on the boolean, so an explicit "--network-scan-enabled false"
  // replaces a configured true.
  if (logic.enabled_scans.network_scan_enabled)
    logic_cfg.enabled_scans.network_scan_enabled = logic.enabled_scans.network_scan_enabled;
  if (logic.enabled_scans.filesystem_scan_enabled)
    logic_cfg.enabled_scans.filesystem_scan_enabled = logic.enabled_scans.filesystem_scan_enabled;
  return config;
}

// Free-function form of merge_with_config for callers that hold the ScannerCli by value.
ScannerConfig merge_cmdline_args_with_configs(ScannerCli cli, ScannerConfig config) {
  return std::move(cli).merge_with_config(std::move(config));
}

}  // namespace quendrel::config
