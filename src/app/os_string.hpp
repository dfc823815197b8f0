#pragma once
// The host's operating-system name, as the host record reports it.

#include <optional>
#include <string>
#include <string_view>

namespace quendrel::app {

enum class OsType : unsigned char { Windows, Linux, Other };

// What the system says about itself.
struct OsInfo {
  OsType type = OsType::Other;
  // Dotted numbers, for example "10.0.19045".
  std::string version;
  // The edition text, for example "Windows Server Datacenter".
  std::optional<std::string> edition;
};

// The marketing name of a Windows release ("Windows 10 22H2"), chosen from
// its version numbers and whether it is a server edition.
std::string_view get_windows_name(const OsInfo& info);

// On this platform: the distribution's NAME and VERSION_ID joined by a
// space; "Linux" without a NAME, the kernel release without a VERSION_ID.
std::string get_os_string();
// The same from values already read.
std::string linux_os_string(const std::optional<std::string>& name, const std::optional<std::string>& version_id,
                            std::string_view kernel_release);

}  // namespace quendrel::app
