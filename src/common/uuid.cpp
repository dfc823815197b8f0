/*
 * Produces random version-4 UUIDs and converts them to and from their 36-character hyphenated
 * text. new_v4 tries getrandom first, then a read of /dev/urandom. Only when both fail does it
 * derive bytes from the clocks and the process id. It then overwrites the version and variant
 * bits. parse and to_string share the 8-4-4-4-12 layout: hyphens sit at text offsets 8, 13, 18 and
 * 23, and before bytes 4, 6, 8 and 10.
 */
#include "common/uuid.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

#include "common/hex.hpp"
#include "common/render.hpp"
#include "platform/fd.hpp"

namespace quendrel::common {
namespace {

bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

bool fill_from_getrandom(std::uint8_t* out, std::size_t len) {
  std::size_t done = 0;
  while (done < len) {
    // Short reads are resumed and EINTR is retried. Any other error returns false, so new_v4 moves
    // on to the next source.
    const ssize_t n = ::getrandom(out + done, len - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool fill_from_urandom(std::uint8_t* out, std::size_t len) {
  const platform::Fd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return false;
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = ::read(fd.get(), out + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte read counts as failure, so the loop cannot spin at end of file.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Last resort when the kernel offers no randomness at all: the identifier
// only has to differ between runs, it is not a secret.
void fill_from_clock(std::uint8_t* out, std::size_t len) {
  std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<std::uint64_t>(::getpid()) << 32) ^
                    static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  // A counter is advanced for each byte and mixed by multiplies and shifts, and the low byte of
  // each result is kept.
  for (std::size_t i = 0; i < len; ++i) {
    x += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    out[i] = static_cast<std::uint8_t>(z ^ (z >> 31));
  }
}

}  // namespace

Uuid Uuid::new_v4() {
  Uuid u;
  if (!fill_from_getrandom(u.bytes.data(), u.bytes.size()) && !fill_from_urandom(u.bytes.data(), u.bytes.size())) {
    fill_from_clock(u.bytes.data(), u.bytes.size());
  }
  // Example: a byte 6 of 0xA7 becomes 0x47, and a byte 8 of 0xFF becomes 0xBF.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0f) | 0x40);  // version 4
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return u;
}

std::optional<Uuid> Uuid::parse(std::string_view s) {
  if (s.size() != 36) return std::nullopt;
  Uuid u;
  std::size_t out = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (is_hyphen_position(i)) {
      if (s[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hex_digit_value(s[i]);
    const int lo = hex_digit_value(s[i + 1]);
    // A negative digit value rejects the string. The fixed layout yields exactly sixteen pairs,
    // filling every byte.
    if (hi < 0 || lo < 0 || is_hyphen_position(i + 1)) return std::nullopt;
    u.bytes[out++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  return u;
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[bytes[i] >> 4];
    s += kHex[bytes[i] & 0x0f];
  }
  return s;
}

void Uuid::write_text(TextWriter& w) const { w.raw(to_string()); }
void Uuid::write_json(JsonWriter& w) const { w.string(to_string()); }

}  // namespace quendrel::common
