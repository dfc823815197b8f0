/*
 * Implements the descriptor owner's two ways of closing: reset ignores the close error and close
 * reports it. Also implements write_all, which retries after EINTR until every byte is written.
 */
#include "platform/fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace quendrel::platform {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int Fd::close() {
  if (fd_ < 0) return 0;
  if (::close(release()) != 0 && errno != EINTR) return errno;
  return 0;
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return kWriteNoProgress;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace quendrel::platform
