#pragma once
// The Linux stand-in for the Windows operating-system version query: the
// distribution's name and version from os-release, and the kernel release.

#include <optional>
#include <string>
#include <string_view>

namespace quendrel::platform {

inline constexpr std::string_view kOsReleasePath = "/etc/os-release";

struct OsRelease {
  std::optional<std::string> name;
  std::optional<std::string> version_id;
};

// Reads NAME and VERSION_ID from os-release text: KEY=VALUE lines, the value
// bare or in single or double quotes, backslash escapes as the shell reads
// them; comments, blank lines and malformed lines are passed over, and a
// later assignment replaces an earlier one. An empty value counts as absent.
OsRelease parse_os_release(std::string_view text);

// The file at `path`, parsed; a file that cannot be read gives neither value.
OsRelease read_os_release(std::string_view path = kOsReleasePath);

// uname's release field ("6.1.0-18-amd64"), empty if uname fails.
std::string kernel_release();

}  // namespace quendrel::platform
