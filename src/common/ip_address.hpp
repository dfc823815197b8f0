#pragma once
// An IPv4 or IPv6 address held by value, with its canonical text: dotted
// decimal for IPv4, the RFC 5952 form for IPv6 (dotted tail only for
// IPv4-mapped addresses).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quendrel::common {

class JsonWriter;
class TextWriter;

class IpAddress {
 public:
  // 0.0.0.0, so records holding an address can be filled field by field.
  IpAddress() = default;

  static IpAddress v4(const std::array<std::uint8_t, 4>& bytes);
  static IpAddress v6(const std::array<std::uint8_t, 16>& bytes);
  // Reads an IPv4 address in dotted decimal first, then an IPv6 address;
  // nothing else (no zone suffix, no surrounding blanks, no brackets).
  static std::optional<IpAddress> parse(std::string_view text);

  bool is_v4() const { return !v6_; }
  bool is_v6() const { return v6_; }
  // Four bytes for IPv4, sixteen for IPv6, in network order.
  std::span<const std::uint8_t> bytes() const { return std::span<const std::uint8_t>(bytes_.data(), v6_ ? 16 : 4); }

  void append_to(std::string& out) const;
  std::string to_string() const;

  // JSON: the address text as a string. Text form: the address text bare.
  void write_json(JsonWriter& w) const;
  void write_text(TextWriter& w) const;

  friend bool operator==(const IpAddress&, const IpAddress&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
  bool v6_ = false;
};

}  // namespace quendrel::common
