// The built executable, run on fixture trees. The binary is
// QUENDREL_BINARY_DIR/quendrel-fs-scanner; build it before this test.

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// The scanner's path from the shared test support; SetUp checks that it exists before any test
// spawns it.
const std::string& kBinary = test_support::kScannerBinary;
// Every run prints this line first, even for help and usage errors, so outputs are compared with
// it as a prefix or as the whole output.
const std::string kBanner = "quendrel-fs-scanner.exe starting...\n";
// 2021-01-01T00:00:00Z, given to every fixture file so the listing is fixed.
constexpr std::time_t kFixedMtime = 1609459200;

using Outcome = test_support::RunOutcome;
using test_support::lines_of;
using test_support::read_file;
using test_support::replace_all;
using test_support::write_file;

// Each test gets its own scratch directory, which holds the fixture tree, the configuration files
// and the .out and .err captures of each run.
class EndToEnd : public ::testing::Test {
 protected:
  // Failing here stops the test before any spawn, so a missing binary shows the build hint instead
  // of a string of spawn failures.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kBinary)) << kBinary << " is missing: build the quendrel-fs-scanner target first";
  }

  // Runs the scanner as dir_/`program` (its argv[0], which decides the
  // default configuration file), with `stdout_path` as standard output
  // when given.
  // With a `launcher` (a command and its arguments), the scanner is run by
  // it, as its last argument before `args`.
  Outcome run(const std::vector<std::string>& args, const std::string& program = "scanner",
              const std::string& stdout_path = "", const std::vector<std::string>& extra_env = {},
              const std::vector<std::string>& launcher = {}) {
    // Both capture files are shared by every run in a test; each run overwrites them, so their
    // text is read into the Outcome before returning.
    const fs::path out = dir_ / ".out", err = dir_ / ".err";
    test_support::Launch l;
    // Without a launcher the binary is executed directly but given dir_/program as argv[0], a path
    // that need not exist; only its name matters, as it picks the default configuration file
    // (scanner.config.ron for "scanner").
    l.program = launcher.empty() ? kBinary : launcher[0];
    l.argv = launcher;
    // With {"taskset", "-c", "0"} as launcher, argv becomes taskset -c 0 <kBinary> followed by
    // args, so the scanner's argv[0] is then the real binary path.
    l.argv.push_back(launcher.empty() ? (dir_ / program).string() : kBinary);
    l.argv.insert(l.argv.end(), args.begin(), args.end());
    // A caller-chosen output such as /dev/full is never read back, so r.out stays empty in that
    // case.
    l.stdout_path = stdout_path.empty() ? out.string() : stdout_path;
    l.stderr_path = err.string();
    l.extra_env = extra_env;
    Outcome r;
    const pid_t pid = test_support::spawn(l);
    // A failed spawn gives a default Outcome with empty out and err.
    if (pid < 0) return r;
    // The child is reaped before the captures are read, so both files are complete.
    r.code = test_support::wait_for(pid);
    if (stdout_path.empty()) r.out = read_file(out);
    r.err = read_file(err);
    return r;
  }

  // Runs the scanner with standard output into a pipe that this side reads
  // until `until` has come, then closes.
  Outcome run_closing_stdout(const std::vector<std::string>& args, const std::string& until) {
    // fds[0] is the read end and fds[1] the write end.
    int fds[2];
    if (::pipe(fds) != 0) {
      ADD_FAILURE() << "pipe failed";
      return {};
    }
    const fs::path err = dir_ / ".err";
    test_support::Launch l;
    l.program = kBinary;
    l.argv = {(dir_ / "scanner").string()};
    l.argv.insert(l.argv.end(), args.begin(), args.end());
    l.stdout_fd = fds[1];
    // The child must not keep the read end, or closing it here would leave a reader alive and the
    // scanner's late writes would not fail.
    l.close_in_child = fds[0];
    l.stderr_path = err.string();
    // The parent's copy of the write end is closed right after spawning; otherwise read could
    // never see end of file once the child exits.
    const pid_t pid = test_support::spawn(l);
    ::close(fds[1]);
    Outcome r;
    if (pid < 0) {
      ::close(fds[0]);
      return r;
    }
    char buf[4096];
    // The marker is searched in the whole text read so far, so one split across two reads is still
    // found; end of file or a read error (n <= 0) also ends the loop.
    while (r.out.find(until) == std::string::npos) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      r.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    // The read end is closed before waiting: a child blocked on a full pipe can then fail its
    // write and exit, instead of both sides waiting forever.
    r.code = test_support::wait_for(pid);
    r.err = read_file(err);
    return r;
  }

  // A configuration listing on standard output, with `extra` entries.
  fs::path stdout_config(const std::string& extra = "", const std::string& name = "scan.config.ron") {
    // The entries are RON text; `extra` goes after the send_to_stdout line, so each extra entry
    // must end with a comma and newline like the ones above it.
    const fs::path p = dir_ / name;
    write_file(p,
               "{\n    \"dal_impl\": Some(AsyncStatelessFilesystemTraversal),\n"
               "    \"included_root_paths\": [\"" +
                   (dir_ / "tree").string() +
                   "\"],\n"
                   "    \"excluded_path_regexes\": [],\n"
                   "    \"network_scan_enabled\": Some(false),\n"
                   "    \"filesystem_scan_enabled\": Some(true),\n"
                   "    \"send_to_stdout\": true,\n" +
                   extra + "}\n");
    return p;
  }

  // The fixture tree copied under dir_/tree with fixed modification times.
  void make_tree() {
    // QUENDREL_FIXTURES is the fixture directory's path; the tree always lands at dir_/tree, which
    // stdout_config names as its only root.
    fs::copy(QUENDREL_FIXTURES "/e2e/tree", dir_ / "tree", fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "tree")) {
      // Access and modification times both get the fixed value, for directories as well as files,
      // so the listing's times match the expected file.
      const timespec times[2] = {{kFixedMtime, 0}, {kFixedMtime, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
    }
  }

  // scratch_ must stay declared before dir_: members are built in declaration order, and dir_
  // reads scratch_.root().
  test_support::TempDir scratch_{"quendrel-e2e"};
  fs::path dir_ = scratch_.root();
};

// With no configuration at all, the scanner writes a default file named after argv[0] and then
// fails when it builds the accumulator sink that the default names.
TEST_F(EndToEnd, FirstRunCreatesTheDefaultFileAndStopsAtTheSink) {
  const Outcome r = run({});
  EXPECT_EQ(r.code, 101);
  EXPECT_EQ(r.out, kBanner);
  // rfind(text, 0) == 0 is the starts-with test: the error's tail varies, so only its opening is
  // fixed.
  EXPECT_EQ(r.err.rfind("quendrel-fs-scanner stopped: \"Couldn't instantiate a sink: SinkError { message: "
                        "\\\"Error instantiating sink\\\", cause: AccumulatorClientError {",
                        0),
            0u)
      << r.err;
  // The created file is dir_/scanner.config.ron because argv[0] ends in "scanner".
  const std::string created = read_file(dir_ / "scanner.config.ron");
  EXPECT_NE(created.find("\"dal_impl\": Some(AsyncStatelessFilesystemTraversal),"), std::string::npos) << created;
  EXPECT_NE(created.find("\"host\": \"127.0.0.1\""), std::string::npos);
  EXPECT_NE(created.find("pub struct DalConfig"), std::string::npos);
  // A YAML file of the program's name is chosen when no RON one exists.
  fs::remove(dir_ / "scanner.config.ron");
  // This YAML file names no sink, so the run fails on that instead of the accumulator, and no RON
  // file is created beside it.
  write_file(dir_ / "scanner.config.yaml", "included_root_paths: []\nexcluded_path_regexes: []\n");
  const Outcome yaml = run({});
  EXPECT_EQ(yaml.code, 101);
  EXPECT_NE(yaml.err.find("No sinks have been configured"), std::string::npos) << yaml.err;
  EXPECT_FALSE(fs::exists(dir_ / "scanner.config.ron"));
}

// Help and version exit with 0; each malformed command line exits with 2 after the banner.
TEST_F(EndToEnd, HelpVersionAndUsageErrors) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind(kBanner + "Shared CLI options for all the Filesystem Scanner Command-line Applications", 0),
            0u)
      << help.out;
  EXPECT_EQ(help.err, "");
  const Outcome version = run({"-V"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, kBanner + "cli-configs 0.1.0\n");
  // The cases are an unknown option, a switch missing its value, a zero rate, a DAL name in the
  // wrong spelling (the lower-camel "statefulFilesystemTraversal" is accepted further down) and a
  // stray positional argument.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--bogus"},
                                              {"--network-scan-enabled"},
                                              {"--maximum-traversed-files-per-second", "0"},
                                              {"--dal-impl", "AsyncStatelessFilesystemTraversal"},
                                              {"stray"}}) {
    const Outcome usage = run(bad);
    EXPECT_EQ(usage.code, 2) << bad[0];
    EXPECT_EQ(usage.out, kBanner) << bad[0];
    EXPECT_NE(usage.err.find("Usage: "), std::string::npos) << usage.err;
  }
  // Nothing was loaded or created before the command line was checked.
  EXPECT_FALSE(fs::exists(dir_ / "scanner.config.ron"));
}

TEST_F(EndToEnd, ListsAFixtureTreeWithExactLines) {
  make_tree();
  const fs::path config = stdout_config();
  const Outcome r = run({"--config-file", config.string()});
  ASSERT_EQ(r.code, 0) << r.err;

  const auto lines = lines_of(r.out);
  // Eight header lines come before the listing, so at least nine lines must exist before any index
  // below is read.
  ASSERT_GE(lines.size(), 9u) << r.out;
  const std::string root = (dir_ / "tree").string();
  EXPECT_EQ(lines[0], "quendrel-fs-scanner.exe starting...");
  EXPECT_EQ(lines[1], "  ... now scanning [\"" + root + "\"] -- excluding all paths that match []");
  EXPECT_EQ(lines[2], "      at a unlimited filesystem traversal speed");
  EXPECT_EQ(lines[3].rfind("Hostname: \"", 0), 0u);
  EXPECT_EQ(lines[4].rfind("non-local IPs: [", 0), 0u);
  // 36 is the length of a hyphenated UUID, eight, four, four, four and twelve digits with four
  // hyphens.
  EXPECT_EQ(lines[5].size(), std::string("Machine id: ").size() + 36) << lines[5];
  EXPECT_EQ(lines[6].rfind("OS Version: ", 0), 0u);
  EXPECT_EQ(lines[7], "");

  std::vector<std::string> listed;
  std::size_t i = 8;
  // The loop stops at the first line that is neither Ok( nor Err(, leaving i on the completion
  // line that is checked below.
  for (; i < lines.size() && (lines[i].rfind("Ok(", 0) == 0 || lines[i].rfind("Err(", 0) == 0); ++i) {
    listed.push_back(lines[i]);
  }
  // The walker's order is the directory order, which the file system decides.
  std::sort(listed.begin(), listed.end());
  // The expected listing holds @ROOT@, @UID@ and @USER@ placeholders, filled from this run's
  // directory and user.
  std::string expected_text = read_file(QUENDREL_FIXTURES "/e2e/tree.expected");
  const passwd* user = ::getpwuid(::getuid());
  replace_all(expected_text, "@ROOT@", root);
  replace_all(expected_text, "@UID@", std::to_string(::getuid()));
  // A user id with no password entry is written as its number.
  replace_all(expected_text, "@USER@", user != nullptr ? user->pw_name : std::to_string(::getuid()));
  auto expected = lines_of(expected_text);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  // i + 2 must be a valid index for the three trailer lines checked next.
  ASSERT_LT(i + 2, lines.size());
  EXPECT_EQ(lines[i], "  ... scanning completed!");
  EXPECT_EQ(lines[i + 1], "");
  EXPECT_EQ(lines[i + 2], "ScanMetrics: ");
  // Each expected listing line counts as one extracted metadata record.
  EXPECT_NE(r.out.find("  extracted_metadata_count: " + std::to_string(expected.size()) + " -- "), std::string::npos);
  EXPECT_NE(r.out.find("  traversed_entries_count: 9 -- "), std::string::npos) << r.out;
  // The output must end with a newline, which lines_of alone would not show.
  EXPECT_EQ(r.out.back(), '\n');
}

// The completion report without its timings.
std::string without_timings(const std::string& out) {
  // Running-time lines are dropped and each count line is cut at " -- ", so "
  // traversed_entries_count: 9 -- <rest>" keeps only "  traversed_entries_count: 9".
  std::string kept;
  for (std::string line : lines_of(out)) {
    if (line.starts_with("  running time: ")) continue;
    // A count line without " -- " gives npos to substr and stays whole.
    if (line.find("_count: ") != std::string::npos) line = line.substr(0, line.find(" -- "));
    // Every kept line gets a newline, so a missing final newline in `out` does not show in the
    // result.
    kept += line + '\n';
  }
  return kept;
}

TEST_F(EndToEnd, OneCpuAndSeveralGiveTheSameOutput) {
  // taskset is looked for only in these two places.
  if (::access("/usr/bin/taskset", X_OK) != 0 && ::access("/bin/taskset", X_OK) != 0) {
    GTEST_SKIP() << "taskset is not installed";
  }
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus < 2) GTEST_SKIP() << "one CPU only";
  make_tree();
  // The whole fixture directory is copied in as well, giving well over a hundred listing lines to
  // compare.
  fs::copy(QUENDREL_FIXTURES, dir_ / "tree" / "fixtures", fs::copy_options::recursive);
  const fs::path config = stdout_config();
  // For eight CPUs, min(8, 4) - 1 = 3 gives the set "0-3"; for two it is "0-1".
  const std::string many = "0-" + std::to_string(std::min(cpus, 4L) - 1);
  const Outcome one = run({"-c", config.string()}, "scanner", "", {}, {"taskset", "-c", "0"});
  const Outcome several = run({"-c", config.string()}, "scanner", "", {}, {"taskset", "-c", many});
  ASSERT_EQ(one.code, 0) << one.err;
  ASSERT_EQ(several.code, 0) << several.err;
  EXPECT_GT(lines_of(one.out).size(), 100u);
  // Nothing is sorted here, so the listing's order as well as its content must not depend on the
  // number of CPUs.
  EXPECT_EQ(without_timings(several.out), without_timings(one.out));
}

TEST_F(EndToEnd, TheSwitchesChooseWhichExtractorsSeeTheFiles) {
  make_tree();
  // A single JSON log record, a file that only the network extractor turns into a record.
  write_file(dir_ / "tree" / "dns.log",
             "{\"ts\":1609459200.5,\"uid\":\"C1\",\"id.orig_h\":\"10.0.0.1\",\"id.orig_p\":5353,"
             "\"id.resp_h\":\"10.0.0.2\",\"id.resp_p\":53,\"proto\":\"udp\",\"query\":\"example.com\"}\n");
  const fs::path config = stdout_config();
  // Counts the lines that start with `prefix`.
  auto count = [](const std::string& out, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& line : lines_of(out)) n += line.rfind(prefix, 0) == 0 ? 1u : 0u;
    return n;
  };
  // With the configuration as written only the filesystem extractor runs, and the test expects it
  // to report four files.
  const Outcome files = run({"-c", config.string()});
  ASSERT_EQ(files.code, 0) << files.err;
  EXPECT_EQ(count(files.out, "Ok(Filesystem("), 4u);
  EXPECT_EQ(count(files.out, "Ok(Network("), 0u);

  const Outcome network =
      run({"-c", config.string(), "--filesystem-scan-enabled", "false", "--network-scan-enabled", "true"});
  ASSERT_EQ(network.code, 0) << network.err;
  EXPECT_EQ(count(network.out, "Ok(Filesystem("), 0u);
  EXPECT_EQ(count(network.out, "Ok(Network("), 1u) << network.out;

  // The "=true" spelling is accepted as well; filesystem scanning stays on from the configuration,
  // so both kinds of record appear.
  const Outcome both = run({"-c", config.string(), "--network-scan-enabled=true"});
  ASSERT_EQ(both.code, 0) << both.err;
  EXPECT_EQ(count(both.out, "Ok(Filesystem("), 4u);
  EXPECT_EQ(count(both.out, "Ok(Network("), 1u);
}

TEST_F(EndToEnd, EffectiveConfigurationDumpAndRewrite) {
  fs::create_directories(dir_ / "tree");
  const fs::path config = stdout_config();
  const std::string original = read_file(config);
  // Showing prints the configuration to standard error; writing backs up the file and rewrites it;
  // the rate option must reach both.
  const Outcome r = run({"-c", config.string(), "--show-effective-config", "--write-effective-config",
                         "--maximum-inspected-files-per-second=7"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The dump shows the configuration as loading left it, path still empty.
  EXPECT_EQ(r.err.rfind("EFFECTIVE PROGRAM CONFIGURATION: ScannerConfig {\n    config_file_path: \"\",\n", 0), 0u)
      << r.err;
  // The dump is pretty-printed, so the 7 stands on its own line inside Some(...).
  EXPECT_NE(r.err.find("            maximum_inspected_files_per_second: Some(\n                7,\n            ),\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("  ... scanning completed!"), std::string::npos);

  // The backup is the configuration's path with "~" appended.
  fs::path backup = config;
  backup += "~";
  EXPECT_EQ(read_file(backup), original);
  const std::string rewritten = read_file(config);
  EXPECT_NE(rewritten.find("\"maximum_inspected_files_per_second\": Some(7)"), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find("\"send_to_stdout\": true"), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find("Rewriten from merging the previous configs & the command line options at "),
            std::string::npos);
  EXPECT_NE(rewritten.find("(previous configuration file backed up to \"" + backup.string() + "\")"),
            std::string::npos);
  EXPECT_NE(rewritten.find("COMMAND LINE OPTIONS: ScannerCli {"), std::string::npos);
  EXPECT_NE(rewritten.find("PREVIOUS CONFIG: ScannerConfig {"), std::string::npos);
  // The header takes the documentation's place.
  EXPECT_EQ(rewritten.find("pub struct DalConfig"), std::string::npos);
  // The rewritten file loads again.
  const Outcome again = run({"-c", config.string()});
  // The run must also exit 0.
  EXPECT_EQ(again.code, 0) << again.err;
}

TEST_F(EndToEnd, TheRewriteKeepsTheDeadLetterLinesAndTheirFilesStaySkipped) {
  make_tree();
  const fs::path config = stdout_config();
  const std::string skipped = (dir_ / "tree" / "server-cert.pem").string();
  // Three "# dl:" lines end the file; the last is quoted, and its backslash sequences stand in the
  // file as plain characters, so the rewrite must copy them byte for byte.
  const std::string lines = "\n# dl:" + skipped + "\n# dl:\"/srv/evil\\n# dl:/srv/bad\\xff\"";
  write_file(config, read_file(config) + lines);
  const Outcome r = run({"-c", config.string(), "--write-effective-config"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string rewritten = read_file(config);
  ASSERT_GE(rewritten.size(), lines.size());
  EXPECT_EQ(rewritten.substr(rewritten.size() - lines.size()), lines) << rewritten;
  // The first "# dl:" must come just after the block's leading newline, so the lines appear once
  // and only at the end.
  EXPECT_EQ(rewritten.find("# dl:"), rewritten.size() - lines.size() + 1) << "the lines stand once, at the end";
  // The scan after the rewrite reads the rewritten file and still skips it.
  EXPECT_EQ(r.out.find("server-cert.pem"), std::string::npos) << r.out;
  // Another file in the same directory is still listed, so only the dead-letter path is left out.
  EXPECT_NE(r.out.find("ec-key.pem"), std::string::npos) << r.out;
  const Outcome again = run({"-c", config.string()});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out.find("server-cert.pem"), std::string::npos) << again.out;
}

// A non-empty directory is placed at the backup path, so moving the configuration to it fails and
// the run must stop with exit code 1.
TEST_F(EndToEnd, AFailedRenameEndsTheRunWithTheSavingError) {
  fs::create_directories(dir_ / "tree");
  const fs::path config = stdout_config();
  fs::path backup = config;
  backup += "~";
  fs::create_directories(backup / "occupied");
  const Outcome r = run({"-c", config.string(), "--write-effective-config"});
  EXPECT_EQ(r.code, 1);
  // Quoted three times: as a path, inside the error's message, on the line.
  const std::string path_text = "\\\\\\\"" + config.string() + "\\\\\\\"";
  const std::string backup_text = "\\\\\\\"" + backup.string() + "\\\\\\\"";
  EXPECT_EQ(r.err,
            "Error: \"Error while merging configs & cmd line args: SavingConfig { message: \\\"Error "
            "rewriting the config file " +
                path_text +
                " with a new effective configuration: the file "
                "couldn't be renamed to " +
                backup_text +
                "\\\", cause: Os { code: 21, kind: IsADirectory, "
                "message: \\\"Is a directory\\\" } }\"\n");
  EXPECT_EQ(r.out, kBanner);
  // The configuration file stays where it was.
  EXPECT_TRUE(fs::exists(config));
}

// Each of these failures exits with 1, and the messages show how far the run got.
TEST_F(EndToEnd, ScanFailuresEndWithExitCodeOne) {
  fs::create_directories(dir_ / "tree");
  const fs::path config = stdout_config();
  const std::string root = (dir_ / "tree").string();
  const std::string banner_and_rate = "  ... now scanning [\"" + root +
                                      "\"] -- excluding all paths that match []\n"
                                      "      at a unlimited filesystem traversal speed\n";

  const Outcome off = run({"-c", config.string(), "--filesystem-scan-enabled", "false"});
  EXPECT_EQ(off.code, 1);
  // Disabling both scans fails only after the root and rate lines have been printed.
  EXPECT_EQ(off.out, kBanner + banner_and_rate);
  EXPECT_EQ(off.err, "Error: \"Filesystem and Network scans are both disabled, enable one\"\n");

  const Outcome pattern = run({"-c", config.string(), "--excluded-path-regexes", "a[b"});
  EXPECT_EQ(pattern.code, 1);
  // A bad pattern fails before those lines, so only the banner is printed.
  EXPECT_EQ(pattern.out, kBanner);
  EXPECT_EQ(pattern.err.rfind("Error: \"Error while scanning the filesystem: DalError { message: \\\"While scanning "
                              "roots [\\\\\\\"" +
                                  root + "\\\\\\\"] but excluding [\\\\\\\"a[b\\\\\\\"]\\\", cause: ",
                              0),
            0u)
      << pattern.err;

  // The lower-camel DAL name is accepted on the command line; the failure comes from the scan.
  const Outcome stateful = run({"-c", config.string(), "--dal-impl", "statefulFilesystemTraversal"});
  EXPECT_EQ(stateful.code, 1);
  EXPECT_EQ(stateful.out, kBanner);
  EXPECT_EQ(stateful.err,
            "Error: \"Error while scanning the filesystem: MiscError { message: "
            "\\\"`StatefulFilesystemTraversal` is not yet implemented\\\" }\"\n");

  // A configuration path that does not exist and has no extension fails while loading.
  const Outcome missing = run({"-c", (dir_ / "no-extension").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err.rfind("Error: \"Error while merging configs & cmd line args: LoadingConfig {", 0), 0u)
      << missing.err;
}

TEST_F(EndToEnd, ALocalFileAloneIsNoSink) {
  fs::create_directories(dir_ / "tree");
  const fs::path config = dir_ / "local.config.ron";
  write_file(config,
             "{\"included_root_paths\": [], \"excluded_path_regexes\": [], \"send_to_local_file\": Some(\"/tmp/x\")}");
  // A local-file sink alone prints a note, leaves no sink and ends with exit code 101.
  const Outcome r = run({"-c", config.string()});
  EXPECT_EQ(r.code, 101);
  EXPECT_EQ(r.out, kBanner + "NOTE: The LocalFileWriter sink is not yet implemented -- not writing to '/tmp/x'\n");
  EXPECT_EQ(r.err, "quendrel-fs-scanner stopped: \"No sinks have been configured\"\n");
}

TEST_F(EndToEnd, AFullStandardOutputFailsTheRun) {
  make_tree();
  const fs::path config = stdout_config();
  // Writes to /dev/full fail, and the test expects a StorageFull cause with exit code 1.
  const Outcome r = run({"-c", config.string()}, "scanner", "/dev/full");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Error: \"Error in `perform_local_fs_scan()`: SinkError { message: "
                       "\\\"`perform_local_fs_scan()`: Sink error while scanning filesystem\\\", cause: "
                       "StdoutWriteError {"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("StorageFull"), std::string::npos) << r.err;
}

TEST_F(EndToEnd, AStandardOutputClosedAfterTheHeaderFailsTheRun) {
  make_tree();
  // Slowed down, so that the reader is gone long before the listing ends;
  // its lines wait in the buffer, and the failure shows only when they go.
  const fs::path config = stdout_config();
  // The marker starts with a newline, so it matches only the start of the OS line; two files a
  // second keeps the scan running long after the reader has gone.
  const Outcome r =
      run_closing_stdout({"-c", config.string(), "--maximum-traversed-files-per-second", "2"}, "\nOS Version: ");
  EXPECT_EQ(r.code, 1) << r.err;
  // What arrived before the pipe closed must still start with the banner.
  EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << r.out;
  EXPECT_NE(r.err.find("cause: StdoutWriteError {"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kind: BrokenPipe"), std::string::npos) << r.err;
}

// The HTTP library and the thirty-odd libraries under it are loaded only for
// a run that delivers to the accumulator.
TEST_F(EndToEnd, OnlyAnAccumulatorRunLoadsTheHttpLibrary) {
  fs::create_directories(dir_ / "tree");
  // Runs the scanner with the dynamic loader's library tracing written into a directory of its own
  // per configuration; the stems "scan.config" and "acc.config" keep the two apart.
  auto loaded_libraries = [this](const fs::path& config) {
    const fs::path log_dir = dir_ / ("ld-" + config.stem().string());
    fs::create_directories(log_dir);
    const Outcome r =
        run({"-c", config.string()}, "scanner", "", {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + (log_dir / "log").string()});
    std::string logs;
    // Every file in the directory is read, since the loader may add a suffix to the output name.
    for (const auto& f : fs::directory_iterator(log_dir)) logs += read_file(f.path());
    return std::pair(r, logs);
  };

  const auto [listing, listing_logs] = loaded_libraries(stdout_config());
  EXPECT_EQ(listing.code, 0) << listing.err;
  // libcrypto is loaded on this run, so finding it proves tracing worked and the missing libcurl
  // is not just an empty log.
  EXPECT_NE(listing_logs.find("libcrypto"), std::string::npos) << "the loader's log is missing";
  EXPECT_EQ(listing_logs.find("libcurl"), std::string::npos);

  // Nothing listens on port 9: the run fails, but only after the client is built.
  const fs::path accumulator = dir_ / "acc.config.yaml";
  write_file(accumulator, "included_root_paths:\n- '" + (dir_ / "tree").string() +
                              "'\nexcluded_path_regexes: []\nhost: 127.0.0.1\nport: 9\n");
  const auto [delivery, delivery_logs] = loaded_libraries(accumulator);
  EXPECT_EQ(delivery.code, 1) << delivery.err;
  EXPECT_NE(delivery_logs.find("libcurl"), std::string::npos) << delivery.err;
}

}  // namespace
