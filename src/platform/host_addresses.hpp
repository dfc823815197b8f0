#pragma once
// The Linux stand-in for the Windows adapter-address enumeration: every
// address the kernel holds, with the flags that tell whether it is in the
// preferred state, read by a netlink dump (getifaddrs does not report the
// IPv6 address states).

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace quendrel::platform {

struct InterfaceAddress {
  bool v6 = false;
  // Four bytes for IPv4 (the rest zero), sixteen for IPv6, network order.
  std::array<std::uint8_t, 16> bytes{};
  std::uint32_t interface_index = 0;
  // IFA_F_* flags.
  std::uint32_t flags = 0;

  // Not tentative, not deprecated, and duplicate-address detection did not
  // fail: the address may be used as it is.
  bool preferred() const;
};

// All addresses, in the order the kernel dumps them, or the errno value of
// the failure.
std::expected<std::vector<InterfaceAddress>, int> list_interface_addresses();

// Reads one receive buffer of an RTM_GETADDR dump, appending the addresses
// it holds. Returns true once the dump is complete (NLMSG_DONE); an
// NLMSG_ERROR sets `error` to its errno value. Messages that do not fit the
// bytes that remain end the buffer.
bool parse_address_dump(std::span<const std::uint8_t> buffer, std::uint32_t sequence,
                        std::vector<InterfaceAddress>& out, int& error);

}  // namespace quendrel::platform
