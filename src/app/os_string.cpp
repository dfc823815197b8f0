/*
 * Produces the operating-system name that the host record reports. On Linux, get_os_string reads
 * the os-release values and joins NAME with VERSION_ID, falling back to the kernel release.
 * get_windows_name maps a Windows version string and edition to a release name. It splits the text
 * into numbers, lets the major and minor numbers pick a family, and for 10.0 uses the build number
 * and a server test to pick the exact release from descending thresholds.
 */
#include "app/os_string.hpp"

#include <cstdint>
#include <vector>

#include "platform/host_os.hpp"

namespace quendrel::app {

namespace {

// Every dotted piece that reads as an unsigned 32-bit decimal number; the
// rest are dropped, so later numbers move up.
std::vector<std::uint32_t> version_numbers(std::string_view text) {
  // For example, "10.0.19045" gives {10, 0, 19045}, while "10.x..5" gives {10, 5} because the
  // letter and the empty piece are dropped.
  std::vector<std::uint32_t> numbers;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    bool ok = !piece.empty();
    std::uint64_t value = 0;
    // An optional leading "+" is accepted, as an unsigned parse allows it.
    std::string_view digits = piece;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    ok = ok && !digits.empty();
    for (char c : digits) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Checked after every digit, so value never exceeds 4294967295 * 10 + 9 and the 64-bit
      // accumulator cannot wrap.
      if (value > UINT32_MAX) {
        ok = false;
        break;
      }
    }
    if (ok) numbers.push_back(static_cast<std::uint32_t>(value));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return numbers;
}

// ASCII-only, case-insensitive search for "server" anywhere in the edition; a missing edition
// counts as a client.
bool is_server(const std::optional<std::string>& edition) {
  if (!edition) return false;
  std::string lower = *edition;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("server") != std::string::npos;
}

constexpr std::string_view kUnknown = "Windows <unknown>";

std::string_view windows_10_server(std::uint32_t build) {
  if (build > 26099) return "Windows Server 2025";
  if (build > 20347) return "Windows Server 2022";
  if (build > 17762) return "Windows Server 2019";
  if (build >= 14393) return "Windows Server 2016";
  return kUnknown;
}

// Thresholds run from newest to oldest and the first that holds wins. For example, build 19045
// passes none of the tests above 19044 and is "Windows 10 22H2". Any build below 10240, including
// a missing one read as 0, is unknown.
std::string_view windows_10_client(std::uint32_t build) {
  if (build > 26099) return "Windows 11 24H2";
  if (build > 22630) return "Windows 11 23H2";
  if (build > 22620) return "Windows 11 22H2";
  if (build > 21999) return "Windows 11 21H2";
  if (build > 19044) return "Windows 10 22H2";
  if (build == 19044) return "Windows 10 21H2";
  if (build > 19042) return "Windows 10 21H1";
  if (build == 19042) return "Windows 10 20H2";
  if (build > 19040) return "Windows 10 2004";
  if (build > 18362) return "Windows 10 1909";
  if (build == 18362) return "Windows 10 1903";
  if (build > 17762) return "Windows 10 1809";
  if (build > 17133) return "Windows 10 1803";
  if (build > 16298) return "Windows 10 1709";
  if (build > 15062) return "Windows 10 1703";
  if (build > 14392) return "Windows 10 1607";
  if (build > 10585) return "Windows 10 1511";
  if (build >= 10240) return "Windows 10 1507";
  return kUnknown;
}

}  // namespace

std::string_view get_windows_name(const OsInfo& info) {
  if (info.type != OsType::Windows) return "Not Windows";
  const auto numbers = version_numbers(info.version);
  std::uint32_t major = 0, minor = 0, build = 0;
  // With fewer than two numbers, major and minor stay 0 and the result is kUnknown. With exactly
  // two, build stays 0, which both Windows 10 tables treat as unknown.
  if (numbers.size() >= 2) {
    major = numbers[0];
    minor = numbers[1];
    if (numbers.size() >= 3) build = numbers[2];
  }
  const bool server = is_server(info.edition);
  if (major == 5) {
    if (minor == 0) return "Windows 2000";
    if (minor == 1) return "Windows XP";
    if (minor == 2) return "Windows Server 2003 / Windows XP x64";
    return kUnknown;
  }
  if (major == 6) {
    switch (minor) {
      case 0: return server ? "Windows Server 2008" : "Windows Vista";
      case 1: return server ? "Windows Server 2008 R2" : "Windows 7";
      case 2: return server ? "Windows Server 2012" : "Windows 8";
      case 3: return server ? "Windows Server 2012 R2" : "Windows 8.1";
      default: return kUnknown;
    }
  }
  if (major == 10 && minor == 0) return server ? windows_10_server(build) : windows_10_client(build);
  return kUnknown;
}

std::string linux_os_string(const std::optional<std::string>& name, const std::optional<std::string>& version_id,
                            std::string_view kernel_release) {
  std::string out = name.value_or("Linux");
  out += ' ';
  if (version_id) {
    out += *version_id;
  } else {
    out.append(kernel_release);
  }
  return out;
}

std::string get_os_string() {
  const auto release = platform::read_os_release();
  // kernel_release is only called when VERSION_ID is missing; otherwise the empty string passed
  // here is never used.
  return linux_os_string(release.name, release.version_id, release.version_id ? "" : platform::kernel_release());
}

}  // namespace quendrel::app
