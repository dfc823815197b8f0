/*
 * Decodes the host id from its hexadecimal text and reads it from a list of candidate files,
 * trying each path in turn and stopping at the first that parses. Every refusal along the way is
 * added to one reason string.
 */
#include "platform/host_machine_id.hpp"

#include <cstring>
#include <vector>

#include "platform/file_reader.hpp"

namespace quendrel::platform {

namespace {

// Gives the value of one hex digit in either case, or -1 for any other character, which
// parse_machine_id treats as a refusal.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A well-formed file is 33 bytes; anything much longer is not an id.
constexpr std::size_t kReadLimit = 64;

std::string describe(const FileError& e) {
  if (e.kind == FileError::Kind::NotRegularFile) return "not a regular file";
  std::string text = std::strerror(e.os_code);
  text += " (os error ";
  text += std::to_string(e.os_code);
  text += ')';
  return text;
}

}  // namespace

std::optional<MachineId> parse_machine_id(std::string_view text) {
  // Only a 33rd byte may be dropped, and only if it is a line feed; a second line feed or any
  // other trailing byte leaves the size off 32, and the text is refused.
  if (text.size() == 33 && text.back() == '\n') text.remove_suffix(1);
  if (text.size() != 32) return std::nullopt;
  MachineId id{};
  bool all_zero = true;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const int hi = hex_value(text[2 * i]);
    const int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    all_zero = all_zero && id[i] == 0;
  }
  if (all_zero) return std::nullopt;
  return id;
}

std::expected<MachineId, std::string> read_machine_id(std::span<const std::string_view> paths) {
  std::string why;
  for (std::string_view path : paths) {
    // Each path's reason follows the earlier ones after "; ".
    if (!why.empty()) why += "; ";
    why.append(path);
    why += ": ";
    auto bytes = read_file_prefix(path, kReadLimit);
    if (!bytes) {
      why += describe(bytes.error());
      continue;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto id = parse_machine_id(text)) return *id;
    why += "not a machine id";
  }
  if (why.empty()) why = "no machine id file to read";
  return std::unexpected(std::move(why));
}

}  // namespace quendrel::platform
