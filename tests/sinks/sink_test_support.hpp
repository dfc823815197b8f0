#pragma once
// Helpers of the sink tests: a temporary directory, the fake accumulator as
// a child process, the test certificates, and sample scan items.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/contracts.hpp"
#include "model/scanned_object.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "traversal/scan_items.hpp"

namespace sink_tests {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Runs a command line through /bin/sh and returns its exit status.
inline int run_shell(const std::string& command) { return std::system(command.c_str()); }

// The test PKI, made once per test process with the openssl command line.
inline const std::string& pki_dir() {
  static TempDir* dir = [] {
    auto* d = new TempDir();
    const std::string cmd = std::string("sh '") + QUENDREL_FIXTURES "/sinks/make_test_pki.sh' '" + d->root() + "'";
    if (run_shell(cmd) != 0) ADD_FAILURE() << "certificate generation failed";
    return d;
  }();
  return dir->root();
}
inline std::string pki(const std::string& name) { return (fs::path(pki_dir()) / name).string(); }

struct PeerTls {
  std::string cert;
  std::string key;
  std::optional<std::string> client_ca;  // client certificates required
};

// One scripted answer of the fake accumulator; what is left unset takes the
// fake's default.
struct PeerAnswer {
  std::optional<int> status = {};
  std::optional<std::string> body = {};
  std::optional<std::string> body_hex = {};
  std::optional<std::string> content_type = {};
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::optional<std::string> action = {};  // "hang", "close" or "truncate"
};
// The answers to give, in turn, to the calls of each path.
using PeerScript = std::vector<std::pair<std::string, std::vector<PeerAnswer>>>;

// One request as the fake accumulator logged it.
struct PeerRequest {
  long conn = 0;
  std::string method;
  std::string path;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string client_subject;  // compact JSON; "" when no certificate was shown
};

// The string found in a JSON text by following the object members `keys`.
// Throws when a member is missing or the value is not a string.
std::string json_string_at(const std::string& text, const std::vector<std::string>& keys);

// The fake accumulator, started as a child process and stopped by its pid.
// Defined in sink_test_support.cpp, with the JSON writing and parsing, so the
// sink test files do not each compile them.
class FakePeer {
 public:
  explicit FakePeer(const PeerScript& script = {}, std::optional<PeerTls> tls = {}, double lifetime_s = 60);
  ~FakePeer();
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  std::uint16_t port() const { return port_; }

  // The logged requests (not connection events), waiting briefly until at
  // least `at_least` lines are logged.
  std::vector<PeerRequest> requests(std::size_t at_least = 0) const;

 private:
  TempDir dir_;
  std::string log_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

inline constexpr const char* kPeerPermit = "6f1c8a52-3d4e-4b7a-9c10-2e5f6a7b8c9d";

inline quendrel::model::HostInfo sample_host() {
  return quendrel::model::HostInfo{
      "4c4c4544-0042-3510-8052-b4c04f4e3332", "scan-host", {"10.0.0.7", "fe80::1"}, "Debian GNU/Linux 12"};
}

inline quendrel::model::OnPremAgentScannedObject sample_object(const std::string& path) {
  quendrel::model::PublicKeyMetadata pk;
  pk.fingerprint = quendrel::common::Bytes{0xde, 0xad};
  quendrel::model::FileInfo info;
  info.file_path = path;
  info.file_size = 451;
  info.modification_unix_millis = 1700000000123;
  return quendrel::model::OnPremAgentScannedObject{quendrel::model::FilesystemScannedObject{
      info, quendrel::model::CryptographicMetadata{quendrel::model::CryptographicMetadata::PublicKey{pk}}}};
}

inline quendrel::engine::Error sample_error(const std::string& message) {
  return quendrel::engine::misc_error(message);
}

// A stream that counts how often it was pulled.
class CountingStream final : public quendrel::traversal::ScanItemStream {
 public:
  CountingStream(std::vector<quendrel::traversal::ScanItem> items, int* pulls)
      : items_(std::move(items)), pulls_(pulls) {}
  std::optional<quendrel::traversal::ScanItem> next() override {
    ++*pulls_;
    if (pos_ >= items_.size()) return std::nullopt;
    return std::move(items_[pos_++]);
  }

 private:
  std::vector<quendrel::traversal::ScanItem> items_;
  std::size_t pos_ = 0;
  int* pulls_;
};

// Proxies would send the tests' requests elsewhere.
class NoProxyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* v :
         {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
      ::unsetenv(v);
    }
  }
};

}  // namespace sink_tests
