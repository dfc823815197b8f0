/*
 * Lists the host's interface addresses by sending one RTM_GETADDR dump request over a
 * NETLINK_ROUTE socket. Replies are received into one buffer, datagram by datagram, until the dump
 * ends. parse_address_dump walks the netlink headers of each datagram, keeps only messages
 * carrying the request's sequence number, and hands each RTM_NEWADDR body to parse_address. Found
 * addresses accumulate in one vector across all datagrams; NLMSG_DONE or an NLMSG_ERROR ends the
 * loop.
 */
#include "platform/host_addresses.hpp"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd.hpp"

namespace quendrel::platform {

namespace {

// Copies instead of casting, so a struct at any offset in the byte buffer is read without
// alignment demands.
template <class T> T read_struct(const std::uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Reads the attributes of one address message into `out`. False when the
// message is not an address of a family we report.
bool parse_address(const std::uint8_t* body, std::size_t len, InterfaceAddress& out) {
  if (len < sizeof(ifaddrmsg)) return false;
  const auto msg = read_struct<ifaddrmsg>(body);
  std::size_t want = 0;
  if (msg.ifa_family == AF_INET) {
    want = 4;
  } else if (msg.ifa_family == AF_INET6) {
    want = 16;
  } else {
    return false;
  }
  // Cleared so nothing from an earlier message survives; an IPv4 address fills only the first four
  // of the sixteen bytes, and the rest stay zero.
  out = InterfaceAddress{};
  out.v6 = msg.ifa_family == AF_INET6;
  out.interface_index = msg.ifa_index;
  out.flags = msg.ifa_flags;

  bool have_local = false, have_address = false;
  std::array<std::uint8_t, 16> local{}, address{};
  // Attributes begin after the ifaddrmsg header rounded up to the 4-byte netlink alignment.
  std::size_t pos = NLMSG_ALIGN(sizeof(ifaddrmsg));
  while (pos < len && len - pos >= sizeof(rtattr)) {
    const auto attr = read_struct<rtattr>(body + pos);
    // A length shorter than the attribute header, or longer than what is left, stops the walk;
    // whatever was already found is kept.
    if (attr.rta_len < sizeof(rtattr) || attr.rta_len > len - pos) break;
    const std::uint8_t* data = body + pos + RTA_LENGTH(0);
    const std::size_t data_len = attr.rta_len - RTA_LENGTH(0);
    if ((attr.rta_type == IFA_LOCAL || attr.rta_type == IFA_ADDRESS) && data_len == want) {
      auto& target = attr.rta_type == IFA_LOCAL ? local : address;
      std::memcpy(target.data(), data, want);
      (attr.rta_type == IFA_LOCAL ? have_local : have_address) = true;
    } else if (attr.rta_type == IFA_FLAGS && data_len == sizeof(std::uint32_t)) {
      // The full 32-bit flags; the header's byte holds only the low eight.
      out.flags = read_struct<std::uint32_t>(data);
    }
    // Attributes are padded to 4 bytes, so an rta_len of 5 steps 8. Padding missing after the last
    // attribute ends the walk instead of overrunning.
    const std::size_t step = RTA_ALIGN(attr.rta_len);
    if (step > len - pos) break;
    pos += step;
  }
  // On a point-to-point link IFA_ADDRESS is the peer; the host's own address
  // is IFA_LOCAL whenever it is given.
  if (have_local) {
    out.bytes = local;
  } else if (have_address) {
    out.bytes = address;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// True unless the address is still in duplicate detection, deprecated, or failed that detection.
bool InterfaceAddress::preferred() const {
  return (flags & (IFA_F_TENTATIVE | IFA_F_DEPRECATED | IFA_F_DADFAILED)) == 0;
}

// True once the dump has ended: at NLMSG_DONE, or at an NLMSG_ERROR whose nonzero code is stored
// in `error`. False means more datagrams must be read.
bool parse_address_dump(std::span<const std::uint8_t> buffer, std::uint32_t sequence,
                        std::vector<InterfaceAddress>& out, int& error) {
  std::size_t pos = 0;
  const std::size_t len = buffer.size();
  while (pos < len && len - pos >= sizeof(nlmsghdr)) {
    const auto header = read_struct<nlmsghdr>(buffer.data() + pos);
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > len - pos) break;
    const std::uint8_t* body = buffer.data() + pos + NLMSG_HDRLEN;
    const std::size_t body_len = header.nlmsg_len - NLMSG_HDRLEN;
    if (header.nlmsg_seq == sequence) {
      if (header.nlmsg_type == NLMSG_DONE) return true;
      if (header.nlmsg_type == NLMSG_ERROR) {
        int code = EIO;
        // The kernel sends a negative errno, so -ENOBUFS becomes ENOBUFS here; a body too short
        // for nlmsgerr reports EIO.
        if (body_len >= sizeof(nlmsgerr)) code = -read_struct<nlmsgerr>(body).error;
        if (code == 0) return true;  // an acknowledgement
        error = code;
        return true;
      }
      if (header.nlmsg_type == RTM_NEWADDR) {
        InterfaceAddress address;
        if (parse_address(body, body_len, address)) out.push_back(address);
      }
    }
    const std::size_t step = NLMSG_ALIGN(header.nlmsg_len);
    if (step > len - pos) break;
    pos += step;
  }
  return false;
}

std::expected<std::vector<InterfaceAddress>, int> list_interface_addresses() {
  Fd sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (sock.get() < 0) return std::unexpected(errno);

  constexpr std::uint32_t kSequence = 1;
  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = kSequence;
  request.body.ifa_family = AF_UNSPEC;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  for (;;) {
    // Sent to nl_pid 0, the kernel.
    const ssize_t sent = ::sendto(sock.get(), &request, request.header.nlmsg_len, 0,
                                  reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    if (sent >= 0) break;
    if (errno != EINTR) return std::unexpected(errno);
  }

  std::vector<InterfaceAddress> out;
  // One 64 KiB datagram at a time; a larger one shows up as MSG_TRUNC.
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    sockaddr_nl from{};
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(sock.get(), &msg, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return std::unexpected(EIO);
    // A cut message would lose addresses without a trace.
    if ((msg.msg_flags & MSG_TRUNC) != 0) return std::unexpected(EMSGSIZE);
    // Only the kernel answers a dump.
    if (from.nl_pid != 0) continue;
    int error = 0;
    // Each pass appends the addresses of this datagram to `out`.
    const bool done = parse_address_dump(std::span(buffer.data(), static_cast<std::size_t>(n)), kSequence, out, error);
    if (error != 0) return std::unexpected(error);
    if (done) return out;
  }
}

}  // namespace quendrel::platform
