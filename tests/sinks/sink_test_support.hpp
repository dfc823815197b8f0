#pragma once
// Helpers of the sink tests: a temporary directory, the fake accumulator as
// a child process, the test certificates, and a sample host and object.
// The bodies are in sink_test_support.cpp.

#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace quendrel::model {
struct HostInfo;
struct OnPremAgentScannedObject;
}  // namespace quendrel::model

namespace sink_tests {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Runs a command line through /bin/sh and returns its exit status.
int run_shell(const std::string& command);

// The test PKI, made once per test process with the openssl command line.
const std::string& pki_dir();
std::string pki(const std::string& name);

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

quendrel::model::HostInfo sample_host();
quendrel::model::OnPremAgentScannedObject sample_object(const std::string& path);

// Proxies would send the tests' requests elsewhere.
class NoProxyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
};

}  // namespace sink_tests
