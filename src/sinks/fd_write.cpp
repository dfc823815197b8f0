#include "sinks/fd_write.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/fd.hpp"

namespace quendrel::sinks {

namespace {

// stdio leaves errno as the failed write set it; a failure without one made
// no progress.
common::IoError stream_error() {
  if (errno != 0) return common::IoError::from_errno(errno);
  return common::IoError::custom(common::IoErrorKind::WriteZero, "failed to write whole buffer");
}

}  // namespace

common::Result<void, common::IoError> write_all(int fd, std::string_view data) {
  if (const int e = platform::write_all(fd, data); e != 0) return std::unexpected(common::IoError::from_write_all(e));
  return {};
}

common::Result<void, common::IoError> put(std::FILE* out, std::string_view data) {
  if (data.empty()) return {};
  errno = 0;
  if (std::fwrite(data.data(), 1, data.size(), out) != data.size()) return std::unexpected(stream_error());
  return {};
}

common::Result<void, common::IoError> flush(std::FILE* out) {
  errno = 0;
  if (std::fflush(out) != 0) return std::unexpected(stream_error());
  return {};
}

common::Result<void, common::IoError> write_text(int fd, std::string_view data) {
  if (fd == STDOUT_FILENO) return put(stdout, data);
  if (fd == STDERR_FILENO) {
    // Best effort: a standard output that cannot be written must not keep
    // the error text from standard error.
    (void)flush(stdout);
    std::fflush(stderr);
  }
  return write_all(fd, data);
}

}  // namespace quendrel::sinks
