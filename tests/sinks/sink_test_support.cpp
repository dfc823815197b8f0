#include "sink_test_support.hpp"

namespace sink_tests {

FakePeer::FakePeer(const nlohmann::json& script, std::optional<PeerTls> tls, double lifetime_s) {
  write_file(dir_.path("script.json"), script.dump());
  log_ = dir_.path("log.jsonl");
  std::vector<std::string> args = {"python3", QUENDREL_SOURCE_DIR "/tests/support/fake_accumulator.py",
                                   "--log", log_, "--script", dir_.path("script.json"),
                                   "--lifetime", std::to_string(lifetime_s)};
  if (tls) {
    args.insert(args.end(), {"--cert", tls->cert, "--key", tls->key});
    if (tls->client_ca) args.insert(args.end(), {"--client-ca", *tls->client_ca});
  }
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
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
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[64];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
  if (port_ == 0) ADD_FAILURE() << "fake accumulator did not start";
}
FakePeer::~FakePeer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::vector<nlohmann::json> FakePeer::log(std::size_t at_least) const {
  std::vector<nlohmann::json> out;
  for (int attempt = 0; attempt < 50; ++attempt) {
    out.clear();
    std::istringstream in(read_file(log_));
    for (std::string l; std::getline(in, l);) {
      if (!l.empty()) out.push_back(nlohmann::json::parse(l));
    }
    if (out.size() >= at_least) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return out;
}
std::vector<nlohmann::json> FakePeer::requests(std::size_t at_least) const {
  std::vector<nlohmann::json> out;
  for (auto& e : log(at_least)) {
    if (e.contains("path")) out.push_back(e);
  }
  return out;
}

}  // namespace sink_tests
