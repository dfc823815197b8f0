/*
 * Tests IpAddress text output and parsing. Each IPv6 case is written as eight 16-bit groups,
 * packed to bytes by a helper, rendered, then parsed back to the same address, so every row checks
 * both directions. Further tests cover dotted-decimal IPv4 text and the default value, how parse
 * tells the two families apart and what input it rejects, and how an address and an optional
 * address render through to_json and to_text.
 */
#include "common/ip_address.hpp"

#include <gtest/gtest.h>

#include "common/render.hpp"
#include "support/json_oracle.hpp"

namespace {

using quendrel::common::IpAddress;

// Packs each group big-endian, high byte first: group 0x2001 becomes 0x20 at position 2i and 0x01
// at 2i+1. The casts drop any bits above 16 in a group.
IpAddress v6_groups(std::array<unsigned, 8> g) {
  std::array<std::uint8_t, 16> b{};
  for (std::size_t i = 0; i < 8; ++i) {
    b[2 * i] = static_cast<std::uint8_t>(g[i] >> 8);
    b[2 * i + 1] = static_cast<std::uint8_t>(g[i] & 0xFF);
  }
  return IpAddress::v6(b);
}

TEST(IpAddress, Ipv6TextIsRfc5952) {
  struct Case {
    std::array<unsigned, 8> groups;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {{0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
      // Two equal runs: the leftmost is compressed.
      {{0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, "2001:db8::1:0:0:1"},
      // The longer run wins even when it comes second.
      {{0x2001, 0, 0, 1, 0, 0, 0, 1}, "2001:0:0:1::1"},
      // A single zero group is never compressed.
      {{0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}, "2001:db8:0:1:1:1:1:1"},
      {{1, 2, 3, 4, 5, 6, 7, 0}, "1:2:3:4:5:6:7:0"},
      // Leading zeros trimmed, hexadecimal in lower case.
      {{0x2001, 0x0db8, 0x00ab, 0x000c, 0xABCD, 0xF000, 0x0010, 0x0001}, "2001:db8:ab:c:abcd:f000:10:1"},
      {{0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
      {{0, 0, 1, 0, 0, 0, 0, 0}, "0:0:1::"},
      {{0, 1, 0, 0, 0, 1, 0, 0}, "0:1::1:0:0"},
      // IPv4-mapped: dotted tail.
      {{0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}, "::ffff:1.2.3.4"},
      {{0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}, "::ffff:192.0.2.1"},
      // IPv4-compatible and other near misses stay hexadecimal.
      {{0, 0, 0, 0, 0, 0, 0x0102, 0x0304}, "::102:304"},
      {{0, 0, 0, 0, 1, 0xffff, 0x0102, 0x0304}, "::1:ffff:102:304"},
      {{0, 0, 0, 0, 0, 0xfffe, 0x0102, 0x0304}, "::fffe:102:304"},
  };
  // Reading the text back catches a renderer that emits text parse cannot read, and also one whose
  // text reads back as a different address.
  for (const auto& c : cases) {
    const IpAddress a = v6_groups(c.groups);
    EXPECT_EQ(a.to_string(), c.text);
    EXPECT_TRUE(a.is_v6());
    // The text reads back as the same address.
    const auto back = IpAddress::parse(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(*back, a) << c.text;
  }
}

TEST(IpAddress, Ipv4TextIsDottedDecimal) {
  const struct {
    std::array<std::uint8_t, 4> bytes;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0}, "0.0.0.0"},
      {{10, 0, 0, 5}, "10.0.0.5"},
      {{255, 255, 255, 255}, "255.255.255.255"},
      {{192, 0, 2, 1}, "192.0.2.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IpAddress::v4(c.bytes).to_string(), c.text);
  }
  // A default-constructed IpAddress is expected to be the IPv4 all-zero address, not an IPv6 one.
  EXPECT_EQ(IpAddress{}.to_string(), "0.0.0.0");
  EXPECT_TRUE(IpAddress{}.is_v4());
}

TEST(IpAddress, ParseTellsFamiliesApartAndRejectsJunk) {
  const auto v4 = IpAddress::parse("10.0.0.53");
  ASSERT_TRUE(v4.has_value());
  EXPECT_TRUE(v4->is_v4());
  EXPECT_EQ(v4->bytes().size(), 4u);
  EXPECT_EQ(v4->to_string(), "10.0.0.53");

  // Mapped text is an IPv6 address, not the IPv4 one.
  const auto mapped = IpAddress::parse("::ffff:10.0.0.53");
  ASSERT_TRUE(mapped.has_value());
  EXPECT_TRUE(mapped->is_v6());
  // The mapped form keeps its IPv6 family after parsing, so it compares unequal to the plain IPv4
  // address even though both end in the same four bytes.
  EXPECT_NE(*mapped, *v4);

  // Non-canonical input is accepted and shown canonically.
  const auto upper = IpAddress::parse("2001:0DB8:0000:0000:0001:0000:0000:0001");
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->to_string(), "2001:db8::1:0:0:1");

  // The explicit length 13 keeps the embedded NUL and the four bytes after it. Built from a C
  // string, the text would stop at the NUL and leave a valid address.
  const std::string with_nul("10.0.0.5\0junk", 13);
  const std::string too_long(200, '1');
  // Each of these must be rejected: leading or trailing spaces, too few octets, an octet over 255,
  // a zone suffix, brackets, too many colons or groups, a host name, an embedded NUL and a
  // 200-character run of digits.
  for (std::string_view bad :
       {std::string_view(""), std::string_view(" 10.0.0.5"), std::string_view("10.0.0.5 "), std::string_view("10.0.0"),
        std::string_view("256.0.0.1"), std::string_view("fe80::1%eth0"), std::string_view("[::1]"),
        std::string_view(":::"), std::string_view("1:2:3:4:5:6:7:8:9"), std::string_view("example.com"),
        std::string_view(with_nul), std::string_view(too_long)}) {
    EXPECT_FALSE(IpAddress::parse(bad).has_value()) << bad;
  }
}

TEST(IpAddress, RendersAsStringInJsonAndBareInText) {
  const IpAddress a = *IpAddress::parse("::1");
  const std::string json = quendrel::common::to_json(a);
  EXPECT_EQ(json, R"("::1")");
  EXPECT_TRUE(test_support::json_round_trips(json));
  EXPECT_EQ(quendrel::common::to_text(a), "::1");
  // A present optional is wrapped as Some(...) in text form. An empty optional is None in text and
  // null in JSON.
  const std::optional<IpAddress> some = *IpAddress::parse("10.0.0.5");
  EXPECT_EQ(quendrel::common::to_text(some), "Some(10.0.0.5)");
  EXPECT_EQ(quendrel::common::to_text(std::optional<IpAddress>{}), "None");
  EXPECT_EQ(quendrel::common::to_json(std::optional<IpAddress>{}), "null");
}

}  // namespace
