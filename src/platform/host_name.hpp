#pragma once
// The Linux stand-in for the Windows computer-name query.

#include <expected>
#include <string>

namespace quendrel::platform {

// The kernel's host name as raw bytes (not necessarily UTF-8), or the errno
// value of the failure.
std::expected<std::string, int> host_name();

}  // namespace quendrel::platform
