#pragma once
// Starts a program the way the end-to-end tests run the scanner: standard
// input from /dev/null, standard output and error to files (or standard
// output to a descriptor), the environment inherited plus some entries.
// The bodies are in process.cpp.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The built scanner.
inline const std::string kScannerBinary = QUENDREL_BINARY_DIR "/quendrel-fs-scanner";

// What a run of the scanner left: its exit code and what it wrote.
struct RunOutcome {
  int code = -1;
  std::string out;
  std::string err;
};

struct Launch {
  std::string program;            // the file run; looked up in PATH when it has no '/'
  std::vector<std::string> argv;  // from argv[0]
  std::string stdout_path;        // used when stdout_fd is not set
  int stdout_fd = -1;             // the write end of a pipe, closed in the child with `close_in_child`
  int close_in_child = -1;
  std::string stderr_path;
  std::vector<std::string> extra_env;  // before the inherited entries, so they win
};

// The child's pid, or -1 after reporting the failure.
pid_t spawn(const Launch& l);

// The exit code, or 128 + the signal that ended the child. With a time
// limit, a child still running then is killed and -1 returned.
int wait_for(pid_t pid, std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace test_support
