#include "sinks/fd_write.hpp"

#include <unistd.h>

#include <cerrno>

namespace sink_impls {

common::Result<void, common::IoError> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(common::IoError::from_errno(errno));
    }
    if (n == 0) {
      return std::unexpected(
          common::IoError::custom(common::IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace sink_impls
