#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace common {
class JsonWriter;
class TextWriter;
}  // namespace common

namespace cli_configs {

// A 128-bit identifier, shown in its 36-character lower-case hyphenated form.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A random version-4 UUID from the kernel's generator.
  static Uuid new_v4();

  std::string to_string() const;
  void write_text(common::TextWriter& w) const;
  void write_json(common::JsonWriter& w) const;
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace cli_configs
