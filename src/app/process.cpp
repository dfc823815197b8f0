/*
 * Sets up standard output and supplies the writing, message and exit helpers; both the plain exits
 * and stop_at_once flush both streams before ending.
 */
#include "app/process.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/render.hpp"
#include "sinks/fd_write.hpp"

namespace quendrel::app {

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
  // stdio would ignore the size without a buffer of ours and take the
  // descriptor's block size, often 4 KiB.
  static char buffer[sinks::kStdoutBufferSize];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

common::Result<void, common::IoError> write_text(int fd, std::string_view data) { return sinks::write_text(fd, data); }

void exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no atexit handlers and does no stdio flush, so the two fflush calls above are what
  // keep buffered output.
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

}  // namespace quendrel::app
