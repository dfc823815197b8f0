// A stand-in for the libFuzzer driver, so the fuzz targets build with g++.
//
//   fuzz_<name> [options] PATH...
//
// Every PATH (a file, or a directory searched recursively) is run once
// through LLVMFuzzerTestOneInput. With -runs=N and/or -max_total_time=S the
// driver then keeps going: it mutates inputs drawn from those files with a
// simple random mutator (bit flips, interesting bytes, inserted tokens,
// erased, copied and spliced ranges) until N runs or S seconds have passed,
// whichever comes first. There is no coverage feedback; this is a
// best-effort stress run, not a replacement for libFuzzer.
//
// Options (libFuzzer spelling; others are ignored with a note):
//   -runs=N            mutated runs after the corpus pass
//   -max_total_time=S  seconds of mutated runs after the corpus pass
//   -max_len=N         longest mutated input (default 4096)
//   -seed=N            seed of the mutator (default: from the clock)
//   -timeout=S         an input running longer than S seconds is a failure
//   -artifact_prefix=P where the failing input is written (default "./")
//
// When an input crashes, trips a sanitizer or times out, it is written to
// <artifact_prefix>crash-<pid> (or timeout-<pid>) before the process dies.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using Input = std::vector<std::uint8_t>;

// The input being run, for the crash handlers. Only async-signal-safe calls
// touch these from a handler.
const std::uint8_t* g_current = nullptr;
std::size_t g_current_size = 0;
char g_crash_path[4096];
char g_timeout_path[4096];

void write_input(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < g_current_size) {
    const ssize_t n = ::write(fd, g_current + done, g_current_size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  static constexpr char kNote[] = "fuzz: failing input written to ";
  [[maybe_unused]] auto r1 = ::write(2, kNote, sizeof kNote - 1);
  [[maybe_unused]] auto r2 = ::write(2, path, std::strlen(path));
  [[maybe_unused]] auto r3 = ::write(2, "\n", 1);
}

void on_death() {
  if (g_current != nullptr) write_input(g_crash_path);
}

void on_crash_signal(int sig) {
  on_death();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void on_alarm(int) {
  if (g_current != nullptr) write_input(g_timeout_path);
  static constexpr char kNote[] = "fuzz: input timed out\n";
  [[maybe_unused]] auto r = ::write(2, kNote, sizeof kNote - 1);
  ::_exit(70);
}

struct Options {
  long long runs = -1;
  long long max_total_time = -1;
  std::size_t max_len = 4096;
  std::uint64_t seed = 0;
  bool seed_given = false;
  unsigned timeout = 0;
  std::string artifact_prefix = "./";
  std::vector<std::string> paths;
};

bool parse_number(std::string_view text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const std::string s(text);
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < 0) return false;
  out = v;
  return true;
}

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with('-')) {
      o.paths.emplace_back(arg);
      continue;
    }
    const auto eq = arg.find('=');
    const std::string_view name = arg.substr(1, eq == std::string_view::npos ? arg.size() : eq - 1);
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : arg.substr(eq + 1);
    long long n = 0;
    if (name == "artifact_prefix") {
      o.artifact_prefix = std::string(value);
      continue;
    }
    const bool known =
        name == "runs" || name == "max_total_time" || name == "max_len" || name == "seed" || name == "timeout";
    if (!known) {
      std::fprintf(stderr, "fuzz: ignoring option %s\n", argv[i]);
      continue;
    }
    if (!parse_number(value, n)) {
      std::fprintf(stderr, "fuzz: bad value in %s\n", argv[i]);
      return false;
    }
    if (name == "runs") o.runs = n;
    if (name == "max_total_time") o.max_total_time = n;
    if (name == "max_len") o.max_len = static_cast<std::size_t>(std::max(1LL, n));
    if (name == "seed") {
      o.seed = static_cast<std::uint64_t>(n);
      o.seed_given = true;
    }
    if (name == "timeout") o.timeout = static_cast<unsigned>(std::min(n, 86400LL));
  }
  return true;
}

bool read_file(const std::filesystem::path& p, Input& out) {
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (f == nullptr) return false;
  out.clear();
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

bool collect(const std::vector<std::string>& paths, std::vector<std::filesystem::path>& files) {
  for (const std::string& p : paths) {
    std::error_code ec;
    const auto status = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::exists(status)) {
      std::fprintf(stderr, "fuzz: no such file or directory: %s\n", p.c_str());
      return false;
    }
    if (std::filesystem::is_directory(status)) {
      for (auto it = std::filesystem::recursive_directory_iterator(p, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
      if (ec) {
        std::fprintf(stderr, "fuzz: cannot list %s: %s\n", p.c_str(), ec.message().c_str());
        return false;
      }
    } else {
      files.emplace_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  return true;
}

void run_one(const Input& in, unsigned timeout) {
  // An empty vector's data() may be null; hand the target a valid pointer.
  static const std::uint8_t kEmpty = 0;
  g_current = in.empty() ? &kEmpty : in.data();
  g_current_size = in.size();
  if (timeout != 0) ::alarm(timeout);
  LLVMFuzzerTestOneInput(g_current, g_current_size);
  if (timeout != 0) ::alarm(0);
  g_current = nullptr;
}

// Fragments of the formats our parsers read, for the mutator to insert.
constexpr std::string_view kTokens[] = {
    "-----BEGIN ",
    "-----END ",
    "-----",
    "CERTIFICATE",
    "PGP PUBLIC KEY BLOCK",
    "Proc-Type: 4,ENCRYPTED",
    "\r\n",
    "\n\n",
    "=",
    "==",
    "=AbCd",
    "\\u",
    "\\ud800",
    "\\udc00",
    "\\\"",
    "\":",
    "{\"",
    "[",
    "]",
    "{",
    "}",
    ",",
    "null",
    "true",
    "-0",
    "1e999",
    "0.5",
    "\x30\x80",
    "\x30\x81\x80",
    "\x02\x01\x00",
    "\x06\x03\x2a\x86\x48",
    "\x31\x00",
    "\x1f\x81\x80",
    "\xa0\x00",
    "\x84\xff\xff\xff\xff",
    "\xc3\xa9",
    "\xed\xa0\x80",
    "\xf0\x9f\x98\x80",
    "\xff",
};
constexpr std::uint8_t kInteresting[] = {0x00, 0x01, 0x1F, 0x20, 0x30, 0x7F, 0x80, 0x81, 0xFF,
                                         '"',  '\\', '{',  '[',  '-',  '=',  ':',  '\n'};

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  void mutate(Input& in, const std::vector<Input>& corpus, std::size_t max_len) {
    const int rounds = 1 + static_cast<int>(below(4));
    for (int r = 0; r < rounds; ++r) mutate_once(in, corpus);
    if (in.size() > max_len) in.resize(max_len);
  }

  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

 private:
  void mutate_once(Input& in, const std::vector<Input>& corpus) {
    switch (below(7)) {
      case 0:  // flip a bit
        if (!in.empty()) in[below(in.size())] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 1:  // overwrite a byte
        if (!in.empty()) in[below(in.size())] = kInteresting[below(sizeof kInteresting)];
        break;
      case 2: {  // insert random bytes
        const std::size_t at = below(in.size() + 1), n = 1 + below(4);
        for (std::size_t k = 0; k < n; ++k)
          in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng_()));
        break;
      }
      case 3: {  // insert a token
        const std::string_view t = kTokens[below(std::size(kTokens))];
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(below(in.size() + 1)), t.begin(), t.end());
        break;
      }
      case 4: {  // erase a range
        if (in.empty()) break;
        const std::size_t at = below(in.size()), n = 1 + below(std::min<std::size_t>(in.size() - at, 16));
        in.erase(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 5: {  // copy a range elsewhere
        if (in.empty()) break;
        const std::size_t from = below(in.size()), n = 1 + below(std::min<std::size_t>(in.size() - from, 64));
        const Input chunk(in.begin() + static_cast<std::ptrdiff_t>(from),
                          in.begin() + static_cast<std::ptrdiff_t>(from + n));
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(below(in.size() + 1)), chunk.begin(), chunk.end());
        break;
      }
      default: {  // splice in part of another input
        if (corpus.empty()) break;
        const Input& other = corpus[below(corpus.size())];
        if (other.empty()) break;
        const std::size_t from = below(other.size()), n = 1 + below(other.size() - from);
        const std::size_t at = below(in.size() + 1);
        in.resize(at);
        in.insert(in.end(), other.begin() + static_cast<std::ptrdiff_t>(from),
                  other.begin() + static_cast<std::ptrdiff_t>(from + n));
        break;
      }
    }
  }

  std::mt19937_64 rng_;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, o)) return 2;
  if (o.paths.empty()) {
    std::fprintf(stderr,
                 "usage: %s [-runs=N] [-max_total_time=S] [-max_len=N] [-seed=N] [-timeout=S] "
                 "[-artifact_prefix=P] PATH...\n",
                 argv[0]);
    return 2;
  }
  std::snprintf(g_crash_path, sizeof g_crash_path, "%scrash-%ld", o.artifact_prefix.c_str(),
                static_cast<long>(::getpid()));
  std::snprintf(g_timeout_path, sizeof g_timeout_path, "%stimeout-%ld", o.artifact_prefix.c_str(),
                static_cast<long>(::getpid()));
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(on_death);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    // Leave handlers that a sanitizer installed in place; its death
    // callback covers those.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) ::signal(sig, on_crash_signal);
  }
  ::signal(SIGALRM, on_alarm);

  std::vector<std::filesystem::path> files;
  if (!collect(o.paths, files)) return 2;
  std::vector<Input> corpus;
  corpus.reserve(files.size());
  for (const auto& f : files) {
    Input in;
    if (!read_file(f, in)) {
      std::fprintf(stderr, "fuzz: cannot read %s\n", f.c_str());
      return 2;
    }
    run_one(in, o.timeout);
    corpus.push_back(std::move(in));
  }
  std::fprintf(stderr, "fuzz: ran %zu inputs\n", corpus.size());
  if (o.runs < 0 && o.max_total_time < 0) return 0;

  const std::uint64_t seed =
      o.seed_given ? o.seed : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::fprintf(stderr, "fuzz: mutating with seed %llu\n", static_cast<unsigned long long>(seed));
  Mutator mutator(seed);
  const auto start = std::chrono::steady_clock::now();
  auto last_report = start;
  long long done = 0;
  Input in;
  for (;;) {
    if (o.runs >= 0 && done >= o.runs) break;
    const auto now = std::chrono::steady_clock::now();
    if (o.max_total_time >= 0 && now - start >= std::chrono::seconds(o.max_total_time)) break;
    if (now - last_report >= std::chrono::seconds(10)) {
      std::fprintf(stderr, "fuzz: %lld mutated runs\n", done);
      last_report = now;
    }
    // Mostly keep mutating the last input; sometimes start afresh.
    if (in.empty() || mutator.below(8) == 0) in = corpus.empty() ? Input{} : corpus[mutator.below(corpus.size())];
    mutator.mutate(in, corpus, o.max_len);
    run_one(in, o.timeout);
    ++done;
  }
  std::fprintf(stderr, "fuzz: %lld mutated runs, no failure\n", done);
  return 0;
}
