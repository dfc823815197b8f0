/*
 * Implements the helpers the sink tests share. FakePeer runs the Python fake accumulator as a
 * child process. Its constructor writes the answer script as JSON, launches the child and reads
 * the port from the child's first output line. requests() reads back the request log the child
 * writes, and the destructor stops the child. pki_dir generates a test certificate set once per
 * process, and the sample builders give every test the same host, object, error and counting
 * stream.
 */
#include "sink_test_support.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#pragma GCC diagnostic push
#if !defined(__clang__)  // a g++ warning only
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <nlohmann/json.hpp>
#pragma GCC diagnostic pop

#include "engine/contracts.hpp"
#include "model/scanned_object.hpp"
#include "scan_item_support.hpp"
#include "traversal/scan_items.hpp"

namespace sink_tests {

namespace {

using nlohmann::json;

// Only the fields that are set get written, so an answer with nothing set becomes an empty object.
json to_json(const PeerAnswer& a) {
  json out = json::object();
  if (a.status) out["status"] = *a.status;
  if (a.body) out["body"] = *a.body;
  if (a.body_hex) out["body_hex"] = *a.body_hex;
  if (a.content_type) out["content_type"] = *a.content_type;
  if (!a.headers.empty()) {
    json headers = json::object();
    for (const auto& [name, value] : a.headers) headers[name] = value;
    out["headers"] = headers;
  }
  if (a.action) out["action"] = *a.action;
  return out;
}

json to_json(const PeerScript& script) {
  json out = json::object();
  for (const auto& [path, answers] : script) {
    json list = json::array();
    for (const auto& a : answers) list.push_back(to_json(a));
    out[path] = list;
  }
  return out;
}

// conn, method, path, version, headers and body must all be present or at() throws; each header is
// a two-element array of name and value. client_subject is kept as its JSON text.
PeerRequest to_request(const json& e) {
  PeerRequest r;
  r.conn = e.at("conn").get<long>();
  r.method = e.at("method").get<std::string>();
  r.path = e.at("path").get<std::string>();
  r.version = e.at("version").get<std::string>();
  for (const auto& h : e.at("headers")) r.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
  r.body = e.at("body").get<std::string>();
  if (e.contains("client_subject")) r.client_subject = e["client_subject"].dump();
  return r;
}

}  // namespace

int run_shell(const std::string& command) { return std::system(command.c_str()); }

const std::string& pki_dir() {
  // The lambda runs on the first call only; the TempDir is allocated once and never freed, so the
  // certificates stay on disk for the whole process.
  static TempDir* dir = [] {
    auto* d = new TempDir();
    const std::string cmd = std::string("sh '") + QUENDREL_FIXTURES "/sinks/make_test_pki.sh' '" + d->root() + "'";
    // A failed script run is reported, but the directory is still returned.
    if (run_shell(cmd) != 0) ADD_FAILURE() << "certificate generation failed";
    return d;
  }();
  return dir->root();
}
std::string pki(const std::string& name) { return (std::filesystem::path(pki_dir()) / name).string(); }

std::string json_string_at(const std::string& text, const std::vector<std::string>& keys) {
  const json parsed = json::parse(text);
  const json* at = &parsed;
  // Each key descends one object level; at() throws on a missing key, and get throws if the last
  // value isn't a string.
  for (const auto& k : keys) at = &at->at(k);
  return at->get<std::string>();
}

FakePeer::FakePeer(const PeerScript& script, std::optional<PeerTls> tls, double lifetime_s) {
  write_file(dir_.path("script.json"), to_json(script).dump());
  log_ = dir_.path("log.jsonl");
  std::vector<std::string> args = {"python3",    QUENDREL_SOURCE_DIR "/tests/support/fake_accumulator.py",
                                   "--log",      log_,
                                   "--script",   dir_.path("script.json"),
                                   "--lifetime", std::to_string(lifetime_s)};
  if (tls) {
    args.insert(args.end(), {"--cert", tls->cert, "--key", tls->key});
    if (tls->client_ca) args.insert(args.end(), {"--client-ca", *tls->client_ca});
  }
  // The child's stdout goes into this pipe, and its first line carries the port the child listens
  // on.
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  // In the child, stdout is replaced by the pipe's write end before exec; exit code 127 marks an
  // exec that failed.
  if (pid_ == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("python3", argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reads until a newline arrives, the child closes the pipe, or 20 seconds pass; the 200 ms poll
  // lets the loop check the deadline while nothing arrives.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[64];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // atoi yields 0 when no number was read, and that counts as a failed start.
  port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
  if (port_ == 0) ADD_FAILURE() << "fake accumulator did not start";
}
FakePeer::~FakePeer() {
  // Sends SIGTERM, then waits on the child so it is reaped before the fixture's directory is
  // removed.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::vector<PeerRequest> FakePeer::requests(std::size_t at_least) const {
  std::vector<json> log;
  // Rereads the whole log up to 50 times, 50 ms apart (about 2.5 seconds), until it holds at_least
  // entries; after that it returns whatever it has, so callers compare sizes themselves. Entries
  // without a path count toward at_least but are left out of the result.
  for (int attempt = 0; attempt < 50; ++attempt) {
    log.clear();
    std::istringstream in(read_file(log_));
    for (std::string l; std::getline(in, l);) {
      if (!l.empty()) log.push_back(json::parse(l));
    }
    if (log.size() >= at_least) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<PeerRequest> out;
  for (const auto& e : log) {
    if (e.contains("path")) out.push_back(to_request(e));
  }
  return out;
}

quendrel::model::HostInfo sample_host() {
  return quendrel::model::HostInfo{
      "4c4c4544-0042-3510-8052-b4c04f4e3332", "scan-host", {"10.0.0.7", "fe80::1"}, "Debian GNU/Linux 12"};
}

quendrel::model::OnPremAgentScannedObject sample_object(const std::string& path) {
  quendrel::model::PublicKeyMetadata pk;
  pk.fingerprint = quendrel::common::Bytes{0xde, 0xad};
  quendrel::model::FileInfo info;
  info.file_path = path;
  info.file_size = 451;
  info.modification_unix_millis = 1700000000123;
  return quendrel::model::OnPremAgentScannedObject{quendrel::model::FilesystemScannedObject{
      info, quendrel::model::CryptographicMetadata{quendrel::model::CryptographicMetadata::PublicKey{pk}}}};
}

// Clears both spellings of each proxy variable so requests to the loopback fake peer go out
// directly.
void NoProxyEnvironment::SetUp() {
  for (const char* v :
       {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
    ::unsetenv(v);
  }
}

quendrel::engine::Error sample_error(const std::string& message) { return quendrel::engine::misc_error(message); }

CountingStream::CountingStream(std::vector<quendrel::traversal::ScanItem> items, int* pulls)
    : items_(std::move(items)), pulls_(pulls) {}

std::optional<quendrel::traversal::ScanItem> CountingStream::next() {
  // Every call counts, including the last one that finds no item; each item is moved out and
  // returned once.
  ++*pulls_;
  if (pos_ >= items_.size()) return std::nullopt;
  return std::move(items_[pos_++]);
}

}  // namespace sink_tests
