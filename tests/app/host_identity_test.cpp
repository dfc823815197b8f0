/*
 * Tests the host identity helpers one by one: picking non-local interface addresses, parsing a
 * netlink address dump, host name, os-release parsing and the OS string built from it, machine-id
 * parsing and the UUID derived from it, the fetcher that combines these steps, and the Windows
 * release table. The helpers v4 and v6 build InterfaceAddress values, and append_address_message
 * and append_done lay out netlink messages byte by byte, so parse_address_dump can be fed whole,
 * truncated or corrupted buffers. The live tests compare with getifaddrs and gethostname from the
 * C library. The MachineIdFiles fixture writes id files into a temporary directory so
 * fetch_machine_uuid can be given an ordered list of paths.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/host_info.hpp"
#include "app/os_string.hpp"
#include "platform/host_addresses.hpp"
#include "platform/host_machine_id.hpp"
#include "platform/host_name.hpp"
#include "platform/host_os.hpp"
#include "support/temp_dir.hpp"

namespace {

using quendrel::app::derive_machine_uuid;
using quendrel::app::fetch_machine_uuid;
using quendrel::app::get_windows_name;
using quendrel::app::non_local_ips;
using quendrel::app::OsInfo;
using quendrel::app::OsType;
using quendrel::platform::InterfaceAddress;

// Fills only the first four bytes, in network order, and sets the flag word.
InterfaceAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint32_t flags = 0) {
  InterfaceAddress out;
  out.bytes = {a, b, c, d};
  out.flags = flags;
  return out;
}

// Each group is written high byte first, so 0xfe80 becomes fe, 80; at most eight groups fit the
// sixteen bytes.
InterfaceAddress v6(std::initializer_list<std::uint16_t> groups, std::uint32_t flags = 0) {
  InterfaceAddress out;
  out.v6 = true;
  std::size_t i = 0;
  for (std::uint16_t g : groups) {
    out.bytes[i++] = static_cast<std::uint8_t>(g >> 8);
    out.bytes[i++] = static_cast<std::uint8_t>(g & 0xff);
  }
  out.flags = flags;
  return out;
}

// Tentative, deprecated and failed-DAD addresses drop out; the rest keep their input order,
// repeats included.
TEST(HostAddresses, KeepsPreferredNonLocalAddressesInOrderWithDuplicates) {
  const std::vector<InterfaceAddress> addresses = {
      v4(127, 0, 0, 1),                                  // loopback
      v4(127, 8, 9, 10),                                 // the whole 127/8 is loopback
      v4(192, 0, 2, 2),                                  // kept
      v4(169, 254, 3, 4),                                // link-local
      v4(169, 253, 3, 4),                                // kept: not 169.254
      v6({0, 0, 0, 0, 0, 0, 0, 1}),                      // ::1
      v6({0xfe80, 0, 0, 0, 0x00fc, 0x00ff, 0xfe00, 1}),  // link-local
      v6({0xfe81, 0, 0, 0, 0, 0, 0, 1}),                 // kept: only fe80 itself is dropped
      v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}, IFA_F_TENTATIVE),
      v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 2}, IFA_F_DEPRECATED),
      v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 3}, IFA_F_DADFAILED | IFA_F_TENTATIVE),
      v6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, IFA_F_PERMANENT | IFA_F_NODAD),  // kept; first zero run wins
      v6({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0202}),                           // IPv4-mapped, kept
      v4(192, 0, 2, 2),                                                      // the duplicate stays
      v6({0, 0, 0, 0, 0, 0, 0, 0}),                                          // unspecified is not loopback
  };
  // "2001:db8::1:0:0:1" shows the formatting rule: groups 2001 db8 0 0 1 0 0 1 have two zero runs
  // of length two, and only the first becomes "::".
  EXPECT_EQ(non_local_ips(addresses),
            (std::vector<std::string>{"192.0.2.2", "169.253.3.4", "fe81::1", "2001:db8::1:0:0:1", "::ffff:192.0.2.2",
                                      "192.0.2.2", "::"}));
}

TEST(HostAddresses, OnlyLoopbackAndLinkLocalGiveAnEmptyList) {
  // When every address is loopback or link-local, the result is empty.
  EXPECT_TRUE(non_local_ips({v4(127, 0, 0, 1), v6({0, 0, 0, 0, 0, 0, 0, 1}), v4(169, 254, 0, 1),
                             v6({0xfe80, 0, 0, 0, 0, 0, 0, 7})})
                  .empty());
}

// One RTM_NEWADDR message as the kernel lays it out.
void append_address_message(std::vector<std::uint8_t>& buf, std::uint32_t seq, std::uint8_t family,
                            std::uint8_t header_flags,
                            std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> attrs) {
  // The body opens with the ifaddrmsg, padded to netlink alignment before the first attribute.
  std::vector<std::uint8_t> body(NLMSG_ALIGN(sizeof(ifaddrmsg)));
  ifaddrmsg msg{};
  msg.ifa_family = family;
  msg.ifa_flags = header_flags;
  msg.ifa_index = 4;
  std::memcpy(body.data(), &msg, sizeof msg);
  // Each attribute is its rtattr header followed by the data; rta_len counts both without padding,
  // while the buffer grows by the padded size: four data bytes give 8 and 8, three give 7 and 8.
  for (auto& [type, data] : attrs) {
    rtattr attr{};
    attr.rta_type = type;
    attr.rta_len = static_cast<unsigned short>(RTA_LENGTH(data.size()));
    const std::size_t at = body.size();
    body.resize(at + RTA_SPACE(data.size()));
    std::memcpy(body.data() + at, &attr, sizeof attr);
    std::memcpy(body.data() + at + RTA_LENGTH(0), data.data(), data.size());
  }
  nlmsghdr header{};
  // nlmsg_len counts the header and body; the buffer grows by the aligned NLMSG_SPACE, so the next
  // message starts aligned.
  header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(body.size()));
  header.nlmsg_type = RTM_NEWADDR;
  header.nlmsg_seq = seq;
  const std::size_t at = buf.size();
  buf.resize(at + NLMSG_SPACE(body.size()));
  std::memcpy(buf.data() + at, &header, sizeof header);
  std::memcpy(buf.data() + at + NLMSG_HDRLEN, body.data(), body.size());
}

// resize zero-fills the new bytes, so the DONE message's int payload is 0, which is why the parse
// below reports error 0.
void append_done(std::vector<std::uint8_t>& buf, std::uint32_t seq) {
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(sizeof(int));
  header.nlmsg_type = NLMSG_DONE;
  header.nlmsg_seq = seq;
  const std::size_t at = buf.size();
  buf.resize(at + NLMSG_SPACE(sizeof(int)));
  std::memcpy(buf.data() + at, &header, sizeof header);
}

// The value is copied in host byte order, as netlink integer attributes are laid out.
std::vector<std::uint8_t> u32_bytes(std::uint32_t v) {
  std::vector<std::uint8_t> out(4);
  std::memcpy(out.data(), &v, 4);
  return out;
}

// Of the four messages only two give addresses: the one answering sequence 9 and the one with a
// three-byte address are skipped.
TEST(HostAddresses, ReadsTheDumpPreferringLocalOverPeerAndTheWideFlags) {
  std::vector<std::uint8_t> buf;
  // Point-to-point: IFA_ADDRESS is the peer, IFA_LOCAL ours.
  append_address_message(buf, 1, AF_INET, 0, {{IFA_ADDRESS, {10, 0, 0, 2}}, {IFA_LOCAL, {10, 0, 0, 1}}});
  // The 32-bit flags attribute overrides the header's byte.
  append_address_message(
      buf, 1, AF_INET6, 0,
      {{IFA_ADDRESS, std::vector<std::uint8_t>(16, 0x20)}, {IFA_FLAGS, u32_bytes(IFA_F_DEPRECATED)}});
  // Another request's answer and an address of the wrong size are ignored.
  append_address_message(buf, 9, AF_INET, 0, {{IFA_LOCAL, {1, 2, 3, 4}}});
  append_address_message(buf, 1, AF_INET, 0, {{IFA_LOCAL, {1, 2, 3}}});
  std::vector<InterfaceAddress> out;
  int error = 0;
  // Without the DONE message the dump counts as unfinished and the parse returns false; `out` is
  // cleared before the second parse because it may already hold addresses.
  EXPECT_FALSE(quendrel::platform::parse_address_dump(buf, 1, out, error));
  append_done(buf, 1);
  out.clear();
  EXPECT_TRUE(quendrel::platform::parse_address_dump(buf, 1, out, error));
  EXPECT_EQ(error, 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FALSE(out[0].v6);
  EXPECT_EQ(out[0].bytes[3], 1);
  EXPECT_TRUE(out[0].preferred());
  EXPECT_TRUE(out[1].v6);
  // The header's flag byte is 0, yet the address is not preferred because IFA_FLAGS marks it
  // deprecated.
  EXPECT_FALSE(out[1].preferred());
}

TEST(HostAddresses, TruncatedOrLyingLengthsStopTheBufferWithoutReadingPastIt) {
  std::vector<std::uint8_t> buf;
  append_address_message(buf, 1, AF_INET, 0, {{IFA_LOCAL, {10, 0, 0, 1}}});
  // Every prefix shorter than the whole message must return false and add nothing.
  for (std::size_t cut = 0; cut < buf.size(); ++cut) {
    std::vector<std::uint8_t> part(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(cut));
    std::vector<InterfaceAddress> out;
    int error = 0;
    EXPECT_FALSE(quendrel::platform::parse_address_dump(part, 1, out, error)) << cut;
    EXPECT_TRUE(out.empty()) << cut;
  }
  // An attribute claiming more bytes than its message holds.
  std::vector<std::uint8_t> lying = buf;
  // rta_len is the first field of rtattr, so this offset is the first attribute's length word,
  // which the test overwrites.
  const std::size_t attr_at = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifaddrmsg));
  const unsigned short huge = 0xfff0;
  std::memcpy(lying.data() + attr_at, &huge, sizeof huge);
  std::vector<InterfaceAddress> out;
  int error = 0;
  // The return value is not checked here; only that no address came from the bad attribute.
  quendrel::platform::parse_address_dump(lying, 1, out, error);
  EXPECT_TRUE(out.empty());
}

// The host's own addresses as the C library's getifaddrs lists them: the
// local address of each, in network order.
std::set<std::pair<bool, std::array<std::uint8_t, 16>>> libc_addresses() {
  std::set<std::pair<bool, std::array<std::uint8_t, 16>>> out;
  ifaddrs* list = nullptr;
  EXPECT_EQ(::getifaddrs(&list), 0);
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    std::array<std::uint8_t, 16> bytes{};
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      std::memcpy(bytes.data(), &in->sin_addr, 4);
      out.insert({false, bytes});
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      std::memcpy(bytes.data(), &in6->sin6_addr, 16);
      out.insert({true, bytes});
    }
  }
  ::freeifaddrs(list);
  return out;
}

TEST(HostAddresses, TheLiveDumpListsTheAddressesTheCLibraryLists) {
  auto addresses = quendrel::platform::list_interface_addresses();
  ASSERT_TRUE(addresses.has_value()) << addresses.error();
  std::set<std::pair<bool, std::array<std::uint8_t, 16>>> ours;
  for (const auto& a : *addresses) ours.insert({a.v6, a.bytes});
  // Compared as sets, so order and repeats on either side do not matter.
  EXPECT_EQ(ours, libc_addresses());
}

TEST(HostName, IsTheKernelsName) {
  auto name = quendrel::platform::host_name();
  ASSERT_TRUE(name.has_value());
  char buf[256] = {};
  // The buffer is zeroed and one byte shorter is passed, so the name stays NUL-terminated even if
  // it is cut.
  ASSERT_EQ(::gethostname(buf, sizeof buf - 1), 0);
  EXPECT_EQ(*name, std::string(buf));
}

struct OsReleaseCase {
  const char* text;
  std::optional<std::string> name;
  std::optional<std::string> version_id;
};

TEST(OsRelease, ParsesNameAndVersionLikeTheShell) {
  // Together the cases cover double and single quotes, comments, indentation and CRLF, backslash
  // escapes inside double quotes, an unclosed quote that gives no value, the last assignment
  // winning, an empty value counting as absent, an unquoted escaped space, and keys that must
  // match exactly.
  const OsReleaseCase cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "Debian GNU/Linux", "12"},
      {"NAME=Fedora\nVERSION_ID=40\n", "Fedora", "40"},
      {"NAME='Arch Linux'\n", "Arch Linux", std::nullopt},
      {"# NAME=Commented\n\n   NAME=\"Indented\"  \nVERSION_ID=1.2\r\n", "Indented", "1.2"},
      {"NAME=\"Say \\\"hi\\\" \\$x \\\\ \\n\"\n", "Say \"hi\" $x \\ \\n", std::nullopt},
      {"NAME=\"unterminated\nVERSION_ID=3\n", std::nullopt, "3"},
      {"NAME=First\nNAME=Second\n", "Second", std::nullopt},
      {"NAME=\"\"\nVERSION_ID=\n", std::nullopt, std::nullopt},
      {"NAME=Ubuntu\\ Core trailing\n", "Ubuntu Core", std::nullopt},
      {"XNAME=no\nNAME_X=no\n=value\nnot a line\n", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = quendrel::platform::parse_os_release(c.text);
    EXPECT_EQ(got.name, c.name) << c.text;
    EXPECT_EQ(got.version_id, c.version_id) << c.text;
  }
}

TEST(OsRelease, OsStringFallsBackToLinuxAndTheKernelRelease) {
  using quendrel::app::linux_os_string;
  // A missing name becomes "Linux"; a missing version falls back to the kernel release.
  EXPECT_EQ(linux_os_string("Debian GNU/Linux", "12", "6.1.0"), "Debian GNU/Linux 12");
  EXPECT_EQ(linux_os_string(std::nullopt, "12", "6.1.0"), "Linux 12");
  EXPECT_EQ(linux_os_string("Alpine", std::nullopt, "6.1.0"), "Alpine 6.1.0");
  EXPECT_EQ(linux_os_string(std::nullopt, std::nullopt, "6.1.0"), "Linux 6.1.0");
  // An unreadable file gives no fields.
  EXPECT_TRUE(quendrel::platform::read_os_release("/nonexistent/os-release").name == std::nullopt);
}

class MachineIdFiles : public ::testing::Test {
 protected:
  // Writes `text` byte for byte and returns the file's full path.
  std::string write(const std::string& name, const std::string& text) {
    const std::string p = dir_.path(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  test_support::TempDir dir_{"quendrel-machine-id"};
};

TEST(MachineId, ParsesOnlyThirtyTwoHexDigitsWithAnOptionalLineFeed) {
  const quendrel::platform::MachineId expected = {0x3d, 0x12, 0x19, 0xc7, 0xc4, 0xc5, 0x40, 0x4a,
                                                  0xaa, 0x1f, 0x6d, 0x2a, 0x48, 0xad, 0xfd, 0xa4};
  // The same 32 digits in either case and with or without one final line feed give the same bytes.
  EXPECT_EQ(quendrel::platform::parse_machine_id("3d1219c7c4c5404aaa1f6d2a48adfda4\n"), expected);
  EXPECT_EQ(quendrel::platform::parse_machine_id("3d1219c7c4c5404aaa1f6d2a48adfda4"), expected);
  EXPECT_EQ(quendrel::platform::parse_machine_id("3D1219C7C4C5404AAA1F6D2A48ADFDA4\n"), expected);
  // Rejected: empty input, wrong length, hyphens, a non-hex digit, a second line feed and leading
  // space.
  for (const char* bad : {"", "\n", "uninitialized\n", "3d1219c7c4c5404aaa1f6d2a48adfda\n",
                          "3d1219c7c4c5404aaa1f6d2a48adfda4a\n", "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4\n",
                          "3d1219c7c4c5404aaa1f6d2a48adfdag\n", "3d1219c7c4c5404aaa1f6d2a48adfda4\n\n",
                          " 3d1219c7c4c5404aaa1f6d2a48adfda4", "00000000000000000000000000000000\n"}) {
    EXPECT_FALSE(quendrel::platform::parse_machine_id(bad).has_value()) << bad;
  }
}

TEST(MachineId, DerivedIdIsAStableVersion4UuidThatHidesTheRawId) {
  const auto raw = quendrel::platform::parse_machine_id("00112233445566778899aabbccddeeff");
  ASSERT_TRUE(raw.has_value());
  // Both results have a third group that begins with 4 and a fourth that begins with 8 or 9, and
  // neither shows the raw hex digits.
  EXPECT_EQ(derive_machine_uuid(*raw), "8e7ba8d1-3862-4101-8dd9-2dafe2e6c912");
  const auto other = quendrel::platform::parse_machine_id("3d1219c7c4c5404aaa1f6d2a48adfda4");
  EXPECT_EQ(derive_machine_uuid(*other), "12302aaa-6fb6-4089-96f0-879bd866513d");
}

TEST_F(MachineIdFiles, FallsBackToTheSecondFileWhenTheFirstIsMissingOrMalformed) {
  const std::string good = write("dbus", "00112233445566778899aabbccddeeff\n");
  const std::string empty = write("empty", "");
  const std::string missing = dir_.path("missing");
  // A missing file and an empty one both fall through to the next path.
  for (const std::string& first : {missing, empty}) {
    const std::vector<std::string_view> paths = {first, good};
    auto id = fetch_machine_uuid(paths);
    ASSERT_TRUE(id.has_value()) << first;
    EXPECT_EQ(*id, "8e7ba8d1-3862-4101-8dd9-2dafe2e6c912");
  }
}

TEST_F(MachineIdFiles, NeitherFileUsableIsTheMachineIdError) {
  const std::string missing = dir_.path("missing");
  const std::string bad = write("bad", "uninitialized\n");
  const std::string directory = dir_.root();
  const std::vector<std::string_view> paths = {missing, bad, directory};
  auto id = fetch_machine_uuid(paths);
  ASSERT_FALSE(id.has_value());
  // The error lists each path's failure in the order given, separated by "; ".
  EXPECT_EQ(id.error().text_form(),
            "HostInfoFetchingError { message: \"Couldn't fetch the local machine ID\", cause: Custom { kind: Other, "
            "error: \"" +
                missing + ": No such file or directory (os error 2); " + bad + ": not a machine id; " + dir_.root() +
                ": Is a directory (os error 21)\" } }");
}

TEST_F(MachineIdFiles, TheLocalFetcherStopsAtTheMachineIdStep) {
  const std::string missing = dir_.path("missing");
  const quendrel::app::LocalMachineFetcher fetcher({missing});
  // With only a missing id file, the fetch fails with the machine-id message.
  auto info = fetcher.fetch_host_info();
  ASSERT_FALSE(info.has_value());
  EXPECT_NE(info.error().text_form().find("Couldn't fetch the local machine ID"), std::string::npos);

  const std::string good = write("id", "00112233445566778899aabbccddeeff\n");
  const quendrel::app::LocalMachineFetcher working({good});
  auto host = working.fetch_host_info();
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(host->id, "8e7ba8d1-3862-4101-8dd9-2dafe2e6c912");
  EXPECT_FALSE(host->hostname.empty());
  EXPECT_FALSE(host->os_string.empty());
  // Whatever addresses the host has, loopback must not be among them.
  for (const auto& ip : host->ips) {
    EXPECT_NE(ip, "127.0.0.1");
    EXPECT_NE(ip, "::1");
  }
}

struct WindowsCase {
  const char* version;
  std::optional<std::string> edition;
  const char* name;
};

// The version is split on dots into major, minor and build; 5.x and 6.x go by major and minor
// alone, 10 goes by build thresholds, and an edition containing "server" in any case picks the
// server names.
TEST(WindowsName, FollowsTheReleaseTable) {
  const std::optional<std::string> client;
  const std::optional<std::string> server = "Windows Server Datacenter";
  // Each build maps to the highest threshold not above it: 19044 gives 21H2, and 21999 still gives
  // 22H2 until 22000 begins Windows 11.
  const WindowsCase cases[] = {
      {"5.0.2195", client, "Windows 2000"},
      {"5.1.2600", server, "Windows XP"},
      {"5.2.3790", client, "Windows Server 2003 / Windows XP x64"},
      {"5.3", client, "Windows <unknown>"},
      {"6.0.6002", client, "Windows Vista"},
      {"6.0.6002", server, "Windows Server 2008"},
      {"6.1.7601", client, "Windows 7"},
      {"6.1.7601", server, "Windows Server 2008 R2"},
      {"6.2.9200", client, "Windows 8"},
      {"6.2.9200", server, "Windows Server 2012"},
      {"6.3.9600", client, "Windows 8.1"},
      {"6.3.9600", server, "Windows Server 2012 R2"},
      {"6.4", client, "Windows <unknown>"},
      {"10.0.10239", client, "Windows <unknown>"},
      {"10.0.10240", client, "Windows 10 1507"},
      {"10.0.10585", client, "Windows 10 1507"},
      {"10.0.10586", client, "Windows 10 1511"},
      {"10.0.14393", client, "Windows 10 1607"},
      {"10.0.15063", client, "Windows 10 1703"},
      {"10.0.16299", client, "Windows 10 1709"},
      {"10.0.17134", client, "Windows 10 1803"},
      {"10.0.17763", client, "Windows 10 1809"},
      {"10.0.18361", client, "Windows 10 1809"},
      {"10.0.18362", client, "Windows 10 1903"},
      {"10.0.18363", client, "Windows 10 1909"},
      {"10.0.19040", client, "Windows 10 1909"},
      {"10.0.19041", client, "Windows 10 2004"},
      {"10.0.19042", client, "Windows 10 20H2"},
      {"10.0.19043", client, "Windows 10 21H1"},
      {"10.0.19044", client, "Windows 10 21H2"},
      {"10.0.19045", client, "Windows 10 22H2"},
      {"10.0.21999", client, "Windows 10 22H2"},
      {"10.0.22000", client, "Windows 11 21H2"},
      {"10.0.22621", client, "Windows 11 22H2"},
      {"10.0.22630", client, "Windows 11 22H2"},
      {"10.0.22631", client, "Windows 11 23H2"},
      {"10.0.26099", client, "Windows 11 23H2"},
      {"10.0.26100", client, "Windows 11 24H2"},
      {"10.0.14392", server, "Windows <unknown>"},
      {"10.0.14393", server, "Windows Server 2016"},
      {"10.0.17762", server, "Windows Server 2016"},
      {"10.0.17763", server, "Windows Server 2019"},
      {"10.0.17763", std::string("Windows SERVER Standard"), "Windows Server 2019"},
      {"10.0.20348", server, "Windows Server 2022"},
      {"10.0.26099", server, "Windows Server 2022"},
      {"10.0.26100", server, "Windows Server 2025"},
      {"10.0.19045", std::string("Professional"), "Windows 10 22H2"},
      // Pieces that do not read as numbers drop out and the rest move up.
      {"10.x.19045", client, "Windows <unknown>"},
      {"10..0.19045", client, "Windows 10 22H2"},
      {"+10.+0.+19045", client, "Windows 10 22H2"},
      {"10.-0.19045", client, "Windows <unknown>"},
      {"10.0.4294967296", client, "Windows <unknown>"},
      {"10.0", client, "Windows <unknown>"},
      {"10", client, "Windows <unknown>"},
      {"5", client, "Windows <unknown>"},
      {"", client, "Windows <unknown>"},
  };
  // Each case is built as a Windows OsInfo from its version and edition.
  for (const auto& c : cases) {
    EXPECT_EQ(get_windows_name(OsInfo{OsType::Windows, c.version, c.edition}), c.name)
        << c.version << " " << c.edition.value_or("(none)");
  }
  // Any other OS type gives "Not Windows" whatever the version.
  EXPECT_EQ(get_windows_name(OsInfo{OsType::Linux, "10.0.19045", client}), "Not Windows");
}

}  // namespace
