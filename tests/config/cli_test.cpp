/*
 * Tests the scanner's command line handling. parse_cmdline_args turns an argv into a ScannerCli or
 * into an exit record with a code, a stream and text. help_text gives the short and long help.
 * get_config_file_path takes an explicit config option or falls back to defaults named after the
 * program. merge_cmdline_args_with_configs lays the parsed options over a ScannerConfig from a
 * file. The argument cases run as one parameterised table, where an exit code of -1 means parsing
 * must succeed and an optional check inspects the result.
 */
#include "config/scanner_cli.hpp"

#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/render.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quendrel::config;

// Puts a program path in front as element 0, so each case lists only the options that follow it.
std::vector<std::string> argv_of(std::vector<std::string> args) {
  args.insert(args.begin(), "/opt/scanner");
  return args;
}

struct ArgCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;                 // -1: parses
  // The exit text must contain output_part somewhere. The empty default matches any text.
  const char* output_part = "";  // of the exit text
  // check runs only when the parse succeeds.
  std::function<void(const ScannerCli&)> check = nullptr;
};

class ParseArgs : public testing::TestWithParam<ArgCase> {};

TEST_P(ParseArgs, RecordOrExit) {
  const ArgCase& c = GetParam();
  const auto argv = argv_of(c.args);
  auto r = parse_cmdline_args(argv);
  if (c.exit_code < 0) {
    ASSERT_TRUE(r.has_value()) << r.error().text;
    if (c.check) c.check(*r);
    return;
  }
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, c.exit_code) << r.error().text;
  // Exit code 0, from help or version, goes to stdout. Any other code goes to stderr.
  EXPECT_EQ(r.error().stream, c.exit_code == 0 ? OutputStream::Stdout : OutputStream::Stderr);
  EXPECT_NE(r.error().text.find(c.output_part), std::string::npos) << r.error().text;
  // Every usage error, code 2, must also carry the usage line.
  if (c.exit_code == 2) {
    EXPECT_NE(r.error().text.find("Usage: cli-configs [OPTIONS]"), std::string::npos);
  }
}

// kRoots and kRate build check callbacks for the common cases. They capture the expected value by
// copy, so it lives as long as the callback.
const auto kRoots = [](std::vector<std::string> roots) {
  return [roots](const ScannerCli& c) { EXPECT_EQ(c.dal.common_options.included_root_paths, roots); };
};
const auto kRate = [](std::uint32_t v) {
  return [v](const ScannerCli& c) { EXPECT_EQ(c.logic.throttling_options.maximum_traversed_files_per_second, v); };
};

// The table pins down these rules. A value may come separate, joined to a short option, or after
// =. A value starting with - is accepted after =, but given separately it reads as an option.
// Repeatable list options keep their order. Other options, flags included, may appear only once,
// and abbreviations are unknown. After -- every argument is a stray positional. Help wins over
// later errors but not over earlier ones. Rates run from 1 to 4294967295 with an optional plus
// sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArgs,
    testing::Values(
        ArgCase{"none", {}, -1, "", [](const ScannerCli& c) { EXPECT_EQ(c, ScannerCli{}); }},
        ArgCase{"short_separate",
                {"-c", "rel/x.yaml"},
                -1,
                "",
                [](const ScannerCli& c) { EXPECT_EQ(c.config_file, "rel/x.yaml"); }},
        ArgCase{"short_joined",
                {"-crel/x.yaml"},
                -1,
                "",
                [](const ScannerCli& c) { EXPECT_EQ(c.config_file, "rel/x.yaml"); }},
        ArgCase{"short_equals",
                {"-c=rel/x.yaml"},
                -1,
                "",
                [](const ScannerCli& c) { EXPECT_EQ(c.config_file, "rel/x.yaml"); }},
        ArgCase{"long_equals_dash_value",
                {"--config-file=-x.ron"},
                -1,
                "",
                [](const ScannerCli& c) { EXPECT_EQ(c.config_file, "-x.ron"); }},
        ArgCase{
            "empty_config_file", {"--config-file="}, -1, "", [](const ScannerCli& c) { EXPECT_EQ(c.config_file, ""); }},
        ArgCase{"flags",
                {"--show-effective-config", "--write-effective-config"},
                -1,
                "",
                [](const ScannerCli& c) {
                  EXPECT_TRUE(c.show_effective_config);
                  EXPECT_TRUE(c.write_effective_config);
                }},
        ArgCase{"roots_repeat_in_order",
                {"--included-root-paths", "/b", "--included-root-paths=/a,/c"},
                -1,
                "",
                kRoots({"/b", "/a,/c"})},
        ArgCase{"root_empty_value", {"--included-root-paths="}, -1, "", kRoots({""})},
        ArgCase{"regexes",
                {"--excluded-path-regexes=-neg", "--excluded-path-regexes", ".*/x/.*"},
                -1,
                "",
                [](const ScannerCli& c) {
                  // Both list entries are kept in order, including the joined value that begins
                  // with a dash.
                  EXPECT_EQ(c.dal.common_options.excluded_path_regexes, (std::vector<std::string>{"-neg", ".*/x/.*"}));
                }},
        ArgCase{"rate_min", {"--maximum-traversed-files-per-second", "1"}, -1, "", kRate(1)},
        ArgCase{"rate_max_plus", {"--maximum-traversed-files-per-second=+4294967295"}, -1, "", kRate(4294967295u)},
        ArgCase{"rate_zero",
                {"--maximum-traversed-files-per-second", "0"},
                2,
                "invalid value '0' for '--maximum-traversed-files-per-second <MAXIMUM_TRAVERSED_FILES_PER_SECOND>'"},
        ArgCase{"rate_too_big", {"--maximum-inspected-files-per-second=4294967296"}, 2, "'4294967296'"},
        ArgCase{"rate_negative_is_an_option", {"--maximum-inspected-files-per-second", "-5"}, 2, "requires a value"},
        ArgCase{"rate_negative_joined", {"--maximum-inspected-files-per-second=-5"}, 2, "invalid value '-5'"},
        ArgCase{"rate_blank", {"--maximum-inspected-files-per-second= 5"}, 2, "invalid value ' 5'"},
        ArgCase{"rate_fraction", {"--maximum-inspected-files-per-second=1.5"}, 2, "invalid value"},
        ArgCase{"scan_switches",
                {"--network-scan-enabled", "false", "--filesystem-scan-enabled=true"},
                -1,
                "",
                [](const ScannerCli& c) {
                  // Switches take an explicit true or false, given separately or after =.
                  EXPECT_EQ(c.logic.enabled_scans.network_scan_enabled, false);
                  EXPECT_EQ(c.logic.enabled_scans.filesystem_scan_enabled, true);
                }},
        ArgCase{"switch_without_value",
                {"--network-scan-enabled"},
                2,
                "'--network-scan-enabled <NETWORK_SCAN_ENABLED>' requires a value"},
        ArgCase{"switch_yes", {"--network-scan-enabled=yes"}, 2, "expected 'true' or 'false'"},
        ArgCase{"switch_upper", {"--filesystem-scan-enabled", "TRUE"}, 2, "invalid value 'TRUE'"},
        ArgCase{"dal_impl",
                {"--dal-impl", "statefulFilesystemTraversal"},
                -1,
                "",
                [](const ScannerCli& c) { EXPECT_EQ(c.dal.dal_impl, DalImpl::StatefulFilesystemTraversal); }},
        ArgCase{"dal_impl_capital",
                {"--dal-impl=AsyncStatelessFilesystemTraversal"},
                2,
                "expected one of 'syncStatelessFilesystemTraversal', 'asyncStatelessFilesystemTraversal', "
                "'statefulFilesystemTraversal', 'longRunnerFsNotify'"},
        ArgCase{"dal_impl_twice",
                {"--dal-impl=longRunnerFsNotify", "--dal-impl=longRunnerFsNotify"},
                2,
                "'--dal-impl <DAL_IMPL>' cannot be given more than once"},
        ArgCase{"flag_twice", {"--show-effective-config", "--show-effective-config"}, 2, "more than once"},
        ArgCase{"config_file_twice", {"-c", "a.ron", "--config-file", "b.ron"}, 2, "more than once"},
        ArgCase{"flag_with_value", {"--show-effective-config=true"}, 2, "takes no value"},
        ArgCase{"abbreviation", {"--config", "x.ron"}, 2, "unknown option '--config'"},
        ArgCase{"unknown_short", {"-x"}, 2, "unknown option '-x'"},
        ArgCase{"positional", {"extra"}, 2, "unexpected argument 'extra'"},
        ArgCase{"double_dash", {"--"}, 2, "unexpected argument '--'"},
        ArgCase{"double_dash_then_bare", {"--", "stray"}, 2, "unexpected argument 'stray'"},
        // After "--" an option name is a bare value too.
        ArgCase{
            "double_dash_then_option", {"--show-effective-config", "--", "--help"}, 2, "unexpected argument '--help'"},
        ArgCase{"missing_value_at_end", {"-c"}, 2, "'--config-file <CONFIG_FILE>' requires a value"},
        ArgCase{"invalid_utf8_value", {"--included-root-paths", "/a\xff"}, 2, "invalid UTF-8"},
        ArgCase{"help_short", {"-h"}, 0, "Restricts the maximum rate"},
        ArgCase{"help_long",
                {"--show-effective-config", "--help", "--bogus"},
                0,
                "As a backup, the old config file will be renamed by adding a '~' (tilde) at the end of its name."},
        ArgCase{"error_before_help", {"--bogus", "--help"}, 2, "unknown option '--bogus'"},
        ArgCase{"version", {"-V"}, 0, "cli-configs 0.1.0\n"},
        ArgCase{"version_long", {"--version"}, 0, "cli-configs 0.1.0\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HelpText, ShortAndLongForms) {
  // false selects the short help and true the long help.
  const std::string short_help = help_text(false);
  const std::string long_help = help_text(true);
  EXPECT_TRUE(short_help.starts_with(
      "Shared CLI options for all the Filesystem Scanner Command-line Applications\n\nUsage: cli-configs [OPTIONS]\n"));
  EXPECT_NE(short_help.find("  -c, --config-file <CONFIG_FILE>\n"), std::string::npos);
  // The help text holds a literal backslash before the space, so the search string escapes it.
  EXPECT_NE(short_help.find("so to reduce the IO required for scanning.\\ Set it to 100 to keep the process at "
                            "sub-1% CPU usage\n"),
            std::string::npos);
  EXPECT_NE(short_help.find("[possible values: syncStatelessFilesystemTraversal, asyncStatelessFilesystemTraversal, "
                            "statefulFilesystemTraversal, longRunnerFsNotify]"),
            std::string::npos);
  // The note about a missing config file appears only in the long help.
  EXPECT_EQ(short_help.find("If the specified file doesn't exist"), std::string::npos);
  EXPECT_NE(long_help.find("having the same name + the '.config.ron' extension.\n\n          Supported formats & "
                           "extensions are: '.ron': use the RON file format; '.yaml' & '.yml': use the YML file "
                           "format.\n\n          If the specified file doesn't exist, one will be created with the "
                           "default values.\n"),
            std::string::npos);
  EXPECT_NE(long_help.find("- longRunnerFsNotify: Only useful for long-runners"), std::string::npos);
}

TEST(ScannerCliText, FieldsInDeclarationOrder) {
  ScannerCli c;
  c.config_file = "x.ron";
  // to_text lists ScannerCli fields in declaration order. config_file shows as Some(...), so it is
  // held as an optional.
  EXPECT_TRUE(quendrel::common::to_text(c).starts_with(
      "ScannerCli { config_file: Some(\"x.ron\"), write_effective_config: false, show_effective_config: false, log: "
      "LogConfig { dummy: None }, logic: LogicConfig { wanted_metadata: [], "));
}

// ------------------------------------------------------------ config path

class ConfigPath : public testing::Test {
 protected:
  // SetUp sets program_ to a path inside the temporary directory, and nothing creates a file at
  // that path.
  void SetUp() override { program_ = (dir_ / "scanner").string(); }
  // resolve records a failure instead of stopping the test. It falls back to an empty path, so the
  // comparison that follows also fails visibly.
  fs::path resolve() {
    const std::vector<std::string> argv{program_};
    auto r = get_config_file_path(argv);
    EXPECT_TRUE(r.has_value());
    return r.value_or("");
  }
  test_support::TempDir scratch_{"qcli"};
  // dir_ is initialised from scratch_, which works only because scratch_ is declared first.
  fs::path dir_ = scratch_.root();
  std::string program_;
};

// The defaults are program.config.ron, then program.config.yaml. The first one that exists wins,
// and when neither exists the .ron path is returned.
TEST_F(ConfigPath, DefaultCandidatesInOrder) {
  EXPECT_EQ(resolve(), program_ + ".config.ron");  // neither exists
  std::ofstream(program_ + ".config.yaml") << "";
  EXPECT_EQ(resolve(), program_ + ".config.yaml");
  fs::create_directory(program_ + ".config.ron");  // a directory counts as existing
  EXPECT_EQ(resolve(), program_ + ".config.ron");
  std::ofstream(program_ + ".config.yml") << "";
  fs::remove(program_ + ".config.yaml");
  fs::remove(program_ + ".config.ron");
  EXPECT_EQ(resolve(), program_ + ".config.ron");  // .yml is never a default
}

TEST_F(ConfigPath, ProgramNameAsInvoked) {
  const std::vector<std::string> bare{"scanner"};
  // The default is built from argv[0] as given, so a bare name yields a bare file name and a full
  // path a different one.
  EXPECT_EQ(*default_config_file_path(bare), fs::path("scanner.config.ron"));
  const std::vector<std::string> full{program_};
  EXPECT_NE(*default_config_file_path(bare), *default_config_file_path(full));
}

TEST_F(ConfigPath, ExplicitFileIsTakenUnchanged) {
  // An explicit path is returned as written, even when it is empty or names no file.
  for (const char* given : {"rel/none.yaml", ""}) {
    const std::vector<std::string> argv{program_, std::string("--config-file=") + given};
    EXPECT_EQ(*get_config_file_path(argv), fs::path(given));
  }
  // With an explicit file the program name is not needed.
  const std::vector<std::string> no_name{"", "-c", "x.ron"};
  EXPECT_EQ(*get_config_file_path(no_name), fs::path("x.ron"));
}

TEST_F(ConfigPath, MissingProgramNameExits101) {
  // With no explicit file, both an empty argv and an empty program name exit with code 101 on
  // stderr.
  for (const std::vector<std::string>& argv : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
    auto r = get_config_file_path(argv);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, 101);
    EXPECT_EQ(r.error().stream, OutputStream::Stderr);
    EXPECT_EQ(r.error().text, std::string(kMissingProgramName) + "\n");
  }
}

TEST_F(ConfigPath, UsageErrorsSurfaceHere) {
  // The whole command line is parsed here too, so an unknown option fails with usage code 2.
  const std::vector<std::string> argv{program_, "--nope"};
  auto r = get_config_file_path(argv);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, 2);
}

// ------------------------------------------------------------ merge

ScannerConfig file_config() {
  // These values differ from what the merge tests put on the command line, so each merged field
  // shows which side it came from.
  ScannerConfig c;
  c.dal.common_options.included_root_paths = {"/file/a", "/file/b"};
  c.dal.common_options.excluded_path_regexes = {"file-re"};
  c.logic.throttling_options.maximum_traversed_files_per_second = 10;
  c.logic.enabled_scans.network_scan_enabled = true;
  c.logic.enabled_scans.filesystem_scan_enabled = false;
  c.logic.wanted_metadata.clear();
  c.sink.send_to_stdout = true;
  c.config_file_path = "kept";
  return c;
}

TEST(Merge, NothingGivenChangesNothing) {
  const ScannerConfig file = file_config();
  // A default ScannerCli holds nothing, so merging leaves every field of the file config
  // unchanged.
  EXPECT_EQ(merge_cmdline_args_with_configs(ScannerCli{}, file), file);
}

TEST(Merge, GivenValuesReplaceTheFiles) {
  const std::vector<std::string> argv{"p",
                                      "--included-root-paths",
                                      "/cli/1",
                                      "--included-root-paths",
                                      "/cli/2",
                                      "--network-scan-enabled=false",
                                      "--filesystem-scan-enabled=true",
                                      "--maximum-inspected-files-per-second=5",
                                      "--dal-impl=syncStatelessFilesystemTraversal",
                                      "--show-effective-config",
                                      "-c",
                                      "ignored.ron"};
  const ScannerConfig file = file_config();
  const ScannerConfig merged = merge_cmdline_args_with_configs(*parse_cmdline_args(argv), file);
  // Given list options replace the file's list rather than appending to it.
  EXPECT_EQ(merged.dal.common_options.included_root_paths, (std::vector<std::string>{"/cli/1", "/cli/2"}));
  EXPECT_EQ(merged.dal.common_options.excluded_path_regexes, file.dal.common_options.excluded_path_regexes);
  EXPECT_EQ(merged.logic.enabled_scans.network_scan_enabled, false);
  EXPECT_EQ(merged.logic.enabled_scans.filesystem_scan_enabled, true);
  EXPECT_EQ(merged.logic.throttling_options.maximum_traversed_files_per_second, 10u);  // no option removes it
  EXPECT_EQ(merged.logic.throttling_options.maximum_inspected_files_per_second, 5u);
  EXPECT_EQ(merged.dal.dal_impl, DalImpl::SyncStatelessFilesystemTraversal);
  // No option sets sink values, so they come from the file unchanged.
  EXPECT_EQ(merged.sink, file.sink);
  // -c only chooses which file to read. The merged config_file_path stays the file's value.
  EXPECT_EQ(merged.config_file_path, "kept");
  EXPECT_TRUE(merged.logic.wanted_metadata.empty());
}

TEST(Merge, FieldsWithoutOptionsStillMergeWhenHeld) {
  // Fields set directly on a ScannerCli still override the file when they hold a value, even where
  // no option can fill them.
  ScannerCli cli;
  cli.logic.wanted_metadata = {CryptographicMetadataTypes::Certificate};
  cli.logic.runtime.runtime_threads = 3;
  cli.log.dummy = Dummy::Two;
  const ScannerConfig merged = merge_cmdline_args_with_configs(std::move(cli), file_config());
  EXPECT_EQ(merged.logic.wanted_metadata,
            std::vector<CryptographicMetadataTypes>{CryptographicMetadataTypes::Certificate});
  EXPECT_EQ(merged.logic.runtime.runtime_threads, 3);
  EXPECT_EQ(merged.log.dummy, Dummy::Two);
}

}  // namespace
