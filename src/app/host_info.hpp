#pragma once
// The identity of the host a scan runs on: machine identifier, host name,
// non-local addresses and operating-system name.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/contracts.hpp"
#include "model/scanned_object.hpp"
#include "platform/host_addresses.hpp"
#include "platform/host_machine_id.hpp"

namespace quendrel::app {

inline constexpr std::string_view kMachineIdMessage = "Couldn't fetch the local machine ID";
inline constexpr std::string_view kHostnameMessage = "Couldn't fetch the local Hostname";
inline constexpr std::string_view kIpsMessage = "Couldn't fetch the non-local IPs";

class HostInfoFetcher {
 public:
  virtual ~HostInfoFetcher() = default;
  virtual common::Result<model::HostInfo, engine::Error> fetch_host_info() const = 0;
};

// The machine this process runs on.
class LocalMachineFetcher final : public HostInfoFetcher {
 public:
  LocalMachineFetcher() = default;
  // Tests read the machine id from other files.
  explicit LocalMachineFetcher(std::vector<std::string_view> machine_id_paths)
      : machine_id_paths_(std::move(machine_id_paths)) {}

  common::Result<model::HostInfo, engine::Error> fetch_host_info() const override;

 private:
  std::vector<std::string_view> machine_id_paths_{platform::kMachineIdPaths.begin(), platform::kMachineIdPaths.end()};
};

// The identifier this program reports for a host: HMAC-SHA256 keyed by the
// host's raw machine id over this program's own 16-byte id, cut to 16 bytes
// and marked as a version-4 UUID. The raw id is never sent anywhere: the
// accumulator link may be plain HTTP, and the id's own documentation asks
// that it not be exposed.
// Nothing when the digest cannot be computed.
std::optional<std::string> derive_machine_uuid(const platform::MachineId& raw);

// The machine id step on its own.
common::Result<std::string, engine::Error> fetch_machine_uuid(std::span<const std::string_view> paths);

// Preferred addresses that are neither link-local nor loopback, in order,
// duplicates kept, as text (dotted decimal, RFC 5952).
std::vector<std::string> non_local_ips(const std::vector<platform::InterfaceAddress>& addresses);

}  // namespace quendrel::app
