/*
 * Builds the record of the host a scan runs on. fetch_host_info takes four steps in a fixed order:
 * it reads the machine id and turns it into a keyed, UUID-shaped identifier, then fetches the host
 * name, then the interface addresses filtered down to non-local ones, then the operating-system
 * string. The first step that fails ends the call with a HostInfoFetchingError that carries that
 * step's message and the cause as text, and the later steps are not run. Only the last step cannot
 * fail.
 */
#include "app/host_info.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <optional>

#include <cstdio>

#include "app/os_string.hpp"
#include "common/io_error.hpp"
#include "common/ip_address.hpp"
#include "common/utf8.hpp"
#include "common/uuid.hpp"
#include "platform/host_name.hpp"

namespace quendrel::app {

namespace {

using engine::Error;
using engine::HostInfoFetchingError;

// This program's application id. Changing it changes every host's reported
// identifier.
constexpr std::array<std::uint8_t, 16> kApplicationId = {0x6b, 0x1e, 0x52, 0xd3, 0x8f, 0x04, 0x4a, 0x7c,
                                                         0x9e, 0x25, 0xb1, 0x60, 0x3d, 0xc8, 0x17, 0xf9};

// Wraps a cause into the engine error that every failing step of fetch_host_info returns, keeping
// only the cause's text form.
Error fetching_error(std::string_view message, const common::IoError& cause) {
  return HostInfoFetchingError{std::string(message), common::AnyError::of(cause)};
}

// IPv4 169.254.x.x, or IPv6 whose first two bytes are 0xfe and 0x80.
bool is_link_local(const common::IpAddress& a) {
  const auto b = a.bytes();
  if (a.is_v4()) return b[0] == 169 && b[1] == 254;
  return b[0] == 0xfe && b[1] == 0x80;
}

// IPv4 127.x.x.x; for IPv6 only the single address ::1, with fifteen zero bytes and a final 1.
bool is_loopback(const common::IpAddress& a) {
  const auto b = a.bytes();
  if (a.is_v4()) return b[0] == 127;
  for (std::size_t i = 0; i < 15; ++i) {
    if (b[i] != 0) return false;
  }
  return b[15] == 1;
}

}  // namespace

std::optional<std::string> derive_machine_uuid(const platform::MachineId& raw) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  common::Uuid uuid;
  std::array<std::uint8_t, 16>& id = uuid.bytes;
  if (HMAC(EVP_sha256(), raw.data(), static_cast<int>(raw.size()), kApplicationId.data(), kApplicationId.size(), digest,
           &digest_len) == nullptr ||
      digest_len < id.size()) {
    // Clears OpenSSL's per-thread error queue so that a later OpenSSL call does not find this
    // failure's leftover entries.
    ERR_clear_error();
    return std::nullopt;
  }
  std::copy_n(digest, id.size(), id.begin());
  // Byte 6's high nibble becomes 4 (version) and byte 8's top two bits become 10 (variant); for
  // example, a digest byte 0xa7 at index 6 becomes 0x47.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0f) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3f) | 0x80);
  return uuid.to_string();
}

common::Result<std::string, Error> fetch_machine_uuid(std::span<const std::string_view> paths) {
  auto raw = platform::read_machine_id(paths);
  if (!raw) {
    return std::unexpected(
        fetching_error(kMachineIdMessage, common::IoError::custom(common::IoErrorKind::Other, raw.error())));
  }
  auto id = derive_machine_uuid(*raw);
  if (!id) {
    return std::unexpected(fetching_error(
        kMachineIdMessage, common::IoError::custom(common::IoErrorKind::Other, "the machine id could not be derived")));
  }
  return std::move(*id);
}

std::vector<std::string> non_local_ips(const std::vector<platform::InterfaceAddress>& addresses) {
  std::vector<std::string> out;
  for (const auto& entry : addresses) {
    if (!entry.preferred()) continue;
    common::IpAddress address;
    if (entry.v6) {
      address = common::IpAddress::v6(entry.bytes);
    } else {
      // An IPv4 entry uses only the first four of its bytes.
      address = common::IpAddress::v4({entry.bytes[0], entry.bytes[1], entry.bytes[2], entry.bytes[3]});
    }
    if (is_link_local(address) || is_loopback(address)) continue;
    out.push_back(address.to_string());
  }
  return out;
}

common::Result<model::HostInfo, Error> LocalMachineFetcher::fetch_host_info() const {
  model::HostInfo info;
  auto id = fetch_machine_uuid(machine_id_paths_);
  if (!id) return std::unexpected(std::move(id.error()));
  info.id = std::move(*id);

  auto name = platform::host_name();
  if (!name) return std::unexpected(fetching_error(kHostnameMessage, common::IoError::from_errno(name.error())));
  info.hostname = common::lossy_utf8(*name);

  auto addresses = platform::list_interface_addresses();
  if (!addresses) return std::unexpected(fetching_error(kIpsMessage, common::IoError::from_errno(addresses.error())));
  info.ips = non_local_ips(*addresses);

  info.os_string = app::get_os_string();
  return info;
}

}  // namespace quendrel::app
