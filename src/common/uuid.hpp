#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendrel::common {

class JsonWriter;
class TextWriter;

// A 128-bit identifier; JSON string and text form are both the 36-character
// lower-case hyphenated form (quoted only in JSON).
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A random version-4 UUID from the kernel's generator.
  static Uuid new_v4();
  // The hyphenated form, upper or lower case; nothing else.
  static std::optional<Uuid> parse(std::string_view s);

  std::string to_string() const;
  void write_text(TextWriter& w) const;
  void write_json(JsonWriter& w) const;
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace quendrel::common
