// The built executable scanning one small tree, once onto standard output
// and once each to the fake accumulator over HTTP and over mutual TLS: the
// accumulator must receive exactly the objects the listing shows.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sink_test_support.hpp"
#include "support/process.hpp"
#include "support/regex_oracle.hpp"

namespace {

using namespace sink_tests;
namespace fs = std::filesystem;

const std::string& kExecutable = test_support::kScannerBinary;

// The outcome of one run: the exit code from wait_for plus the full contents of the captured
// stdout and stderr files.
struct ScanRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the executable with a time bound; stdout and stderr go to files.
ScanRun run_scanner(const TempDir& dir, const std::string& config) {
  const std::string out = dir.path("run.out"), err = dir.path("run.err");
  test_support::Launch l;
  l.program = kExecutable;
  l.argv = {kExecutable, "--config-file", config};
  l.stdout_path = out;
  l.stderr_path = err;
  ScanRun r;
  // wait_for bounds the run to 60 seconds; the files are read only after it returns.
  r.exit_code = test_support::wait_for(test_support::spawn(l), std::chrono::seconds(60));
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// One root, filesystem scan only, no exclusions; callers append the keys that choose the sink.
std::string base_config(const std::string& root) {
  return "dal_impl: SyncStatelessFilesystemTraversal\nincluded_root_paths:\n- '" + root +
         "'\nexcluded_path_regexes: []\nfilesystem_scan_enabled: true\nnetwork_scan_enabled: false\n";
}

std::vector<std::string> listed_paths(const std::string& out) {
  std::vector<std::string> paths;
  // Captures the quoted file_path of each Ok filesystem object line; error lines and other output
  // don't match. Sorting makes the comparison independent of traversal order.
  static const test_support::Regex kLine(
      R"re(^Ok\(Filesystem\(FilesystemScannedObject \{ file_info: FileInfo \{ file_path: "([^"]*)")re");
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (auto path = kLine.group(l, 1)) paths.push_back(*path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> delivered_paths(const std::vector<PeerRequest>& requests) {
  std::vector<std::string> paths;
  for (const auto& r : requests) {
    if (r.path != "/v1/accumulate_metadata") continue;
    // json_string_at throws if the body lacks this nesting, so a malformed accumulate request
    // fails the test.
    paths.push_back(json_string_at(r.body, {"scanned_object", "Filesystem", "file_info", "file_path"}));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

class ExecutableDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kExecutable.c_str(), X_OK) != 0) GTEST_SKIP() << "executable not built";
    const fs::path tree = dir_.path("tree");
    // Four files: three copied from the test PKI and one text note. The stdout run below must list
    // exactly three objects, and that listing becomes the expected set.
    fs::create_directories(tree / "sub");
    fs::copy_file(pki("ca.pem"), tree / "ca.pem");
    fs::copy_file(pki("client.pem"), tree / "sub" / "client.pem");
    fs::copy_file(pki("server.key"), tree / "sub" / "server.key");
    write_file((tree / "notes.txt").string(), "nothing to find here\n");
    root_ = tree.string();

    const std::string cfg = dir_.path("stdout.config.yaml");
    write_file(cfg, base_config(root_) + "send_to_stdout: true\n");
    const ScanRun listing = run_scanner(dir_, cfg);
    ASSERT_EQ(listing.exit_code, 0) << listing.out << listing.err;
    expected_ = listed_paths(listing.out);
    const auto id_at = listing.out.find("\nMachine id: ");
    ASSERT_NE(id_at, std::string::npos) << listing.out;
    // 13 is the length of "\nMachine id: ", so the substring runs from just after the label up to
    // the next newline.
    machine_id_ = listing.out.substr(id_at + 13, listing.out.find('\n', id_at + 1) - id_at - 13);
    ASSERT_EQ(expected_.size(), 3u) << listing.out;
  }

  void deliver_and_compare(const FakePeer& peer, const std::string& extra) {
    const std::string cfg = dir_.path("acc.config.yaml");
    write_file(cfg, base_config(root_) + extra + "host: 127.0.0.1\nport: " + std::to_string(peer.port()) + "\n");
    const ScanRun run = run_scanner(dir_, cfg);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // Two more than the objects: one registration and one report.
    const auto requests = peer.requests(expected_.size() + 2);
    ASSERT_EQ(requests.size(), expected_.size() + 2);
    EXPECT_EQ(requests.front().path, "/v1/register_new_scan");
    // The host id sent at registration must match the machine id that the stdout run printed.
    EXPECT_EQ(json_string_at(requests.front().body, {"agent_host_info", "id"}), machine_id_);
    EXPECT_EQ(requests.back().path, "/v1/report_scan_completed");
    EXPECT_EQ(delivered_paths(requests), expected_);
    // With only the accumulator configured, stdout carries no object lines.
    EXPECT_TRUE(listed_paths(run.out).empty()) << "only the accumulator receives the objects";
  }

  TempDir dir_;
  std::string root_;
  std::vector<std::string> expected_;
  std::string machine_id_;
};

TEST_F(ExecutableDelivery, OverPlainHttp) {
  FakePeer peer;
  deliver_and_compare(peer, "");
}

TEST_F(ExecutableDelivery, OverMutualTls) {
  FakePeer peer({}, PeerTls{pki("server.pem"), pki("server.key"), pki("ca.pem")});
  // The scanner gets the CA and its identity file through the config, while the peer serves the
  // server certificate and checks clients against the same CA.
  deliver_and_compare(peer, "ca_file: '" + pki("ca.pem") + "'\nidentity_file: '" + pki("identity.pem") + "'\n");
}

}  // namespace
