#include "platform/host_name.hpp"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quendrel::platform {

std::expected<std::string, int> host_name() {
  char buf[HOST_NAME_MAX + 2] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::unexpected(errno);
  // gethostname need not terminate a truncated name; the buffer's last byte
  // is always NUL.
  return std::string(buf, ::strnlen(buf, sizeof buf - 1));
}

}  // namespace quendrel::platform
