#pragma once
// The Linux stand-in for the Windows machine identifier: the raw 128-bit id
// that systemd (or D-Bus) keeps for the host. It is read here and never sent
// as it is; the start-up derives an application-specific id from it.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quendrel::platform {

using MachineId = std::array<std::uint8_t, 16>;

// Where the id is kept, in the order they are tried.
inline constexpr std::array<std::string_view, 2> kMachineIdPaths = {"/etc/machine-id", "/var/lib/dbus/machine-id"};

// The file's text: exactly 32 hexadecimal digits, optionally followed by one
// line feed. The all-zero id means "not set" and is refused too.
std::optional<MachineId> parse_machine_id(std::string_view text);

// The id from the first path that holds a well-formed one. On failure, one
// line naming every path tried and why it was refused.
std::expected<MachineId, std::string> read_machine_id(std::span<const std::string_view> paths = kMachineIdPaths);

}  // namespace quendrel::platform
