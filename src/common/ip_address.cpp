#include "common/ip_address.hpp"

#include <arpa/inet.h>

#include <cstring>

#include "common/render.hpp"

namespace quendrel::common {

namespace {

void append_dotted(std::string& out, const std::uint8_t* b) {
  for (int i = 0; i < 4; ++i) {
    if (i != 0) out += '.';
    append_u64(out, b[i]);
  }
}

void append_hex_group(std::string& out, unsigned group) {
  static constexpr char kDigits[] = "0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned nibble = (group >> shift) & 0xF;
    if (nibble != 0 || started || shift == 0) {
      out += kDigits[nibble];
      started = true;
    }
  }
}

// The platform formatter disagrees with RFC 5952 on some inputs (it may
// compress a single zero group, or print IPv4-compatible tails), so the
// IPv6 text is built here.
void append_v6(std::string& out, const std::array<std::uint8_t, 16>& b) {
  static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(b.data(), kMappedPrefix, sizeof kMappedPrefix) == 0) {
    out.append("::ffff:");
    append_dotted(out, b.data() + 12);
    return;
  }

  unsigned groups[8];
  for (std::size_t i = 0; i < 8; ++i) groups[i] = (unsigned{b[2 * i]} << 8) | b[2 * i + 1];

  // Longest run of at least two zero groups; the leftmost wins a tie.
  int best_start = -1;
  int best_len = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }

  for (int i = 0; i < 8;) {
    if (i == best_start) {
      out.append("::");
      i += best_len;
      continue;
    }
    // A separator is needed only between two written groups.
    if (i != 0 && i != best_start + best_len) out += ':';
    append_hex_group(out, groups[i]);
    ++i;
  }
}

}  // namespace

IpAddress IpAddress::v4(const std::array<std::uint8_t, 4>& bytes) {
  IpAddress a;
  std::memcpy(a.bytes_.data(), bytes.data(), 4);
  a.v6_ = false;
  return a;
}

IpAddress IpAddress::v6(const std::array<std::uint8_t, 16>& bytes) {
  IpAddress a;
  a.bytes_ = bytes;
  a.v6_ = true;
  return a;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // The longest IPv6 text with a dotted tail is 45 characters; anything
  // longer, or holding a NUL that would cut the C string short, is not an
  // address.
  char buf[64];
  if (text.empty() || text.size() >= sizeof buf) return std::nullopt;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';

  std::array<std::uint8_t, 4> v4bytes{};
  if (::inet_pton(AF_INET, buf, v4bytes.data()) == 1) return v4(v4bytes);
  std::array<std::uint8_t, 16> v6bytes{};
  if (::inet_pton(AF_INET6, buf, v6bytes.data()) == 1) return v6(v6bytes);
  return std::nullopt;
}

void IpAddress::append_to(std::string& out) const {
  if (v6_) {
    append_v6(out, bytes_);
  } else {
    append_dotted(out, bytes_.data());
  }
}

std::string IpAddress::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

void IpAddress::write_json(JsonWriter& w) const {
  // The address text is plain ASCII with nothing to escape.
  std::string& out = w.out();
  out += '"';
  append_to(out);
  out += '"';
}

void IpAddress::write_text(TextWriter& w) const { append_to(w.out()); }

}  // namespace quendrel::common
