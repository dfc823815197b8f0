#include "app/process.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/render.hpp"

namespace cli_common::process {

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

common::Result<void, common::IoError> write_text(int fd, std::string_view data) {
  if (fd == STDOUT_FILENO) std::fflush(stdout);
  if (fd == STDERR_FILENO) std::fflush(stderr);
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(common::IoError::from_errno(errno));
    }
    if (n == 0) {
      return std::unexpected(common::IoError::custom(common::IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

std::string stop_message(std::string_view text) {
  std::string line = "quendrel-fs-scanner stopped: ";
  common::append_text_string(line, text);
  line += '\n';
  return line;
}

void stop_at_once(std::string_view text) {
  (void)write_text(STDERR_FILENO, stop_message(text));
  exit_process(kExitStopped);
}

std::string error_line(std::string_view text) {
  std::string line = "Error: ";
  common::append_text_string(line, text);
  line += '\n';
  return line;
}

}  // namespace cli_common::process
