#pragma once
// A reader of PuTTY private-key files (".ppk", format versions 2 and 3, and
// any later number). It reads the named lines only: the base64 blobs are
// kept as text, nothing is decrypted and no key-derivation function is run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendrel::engine::extractors {

// The lines of a text: each ends at "\n", with a "\r" just before it
// removed too; a last line without "\n" counts, and a text ending in "\n"
// has no empty line after it.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
};

// The next `count` lines (fewer when the text ends first), concatenated
// without separator. The lines taken are consumed.
std::string get_blob_from_lines(TextLines& lines, std::uint64_t count);

// Decimal numbers as PuTTY files write them: an optional "+", then one or
// more ASCII digits, and nothing else; a value that does not fit fails.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// One parsed PuTTY key file; it lives only while one file is examined.
struct PuttyKey {
  std::uint32_t version = 0;
  std::string algorithm;
  std::string encryption;
  std::string comment;
  std::string public_lines;   // base64 text as written, not decoded
  std::string private_lines;  // base64 text as written, not decoded
  std::string private_mac;    // the hexadecimal text's characters
  std::optional<std::string> key_derivation;
  std::optional<std::uint32_t> argon2_memory;
  std::optional<std::uint32_t> argon2_passes;
  std::optional<std::uint32_t> argon2_parallelism;
  std::optional<std::string> argon2_salt;

  // Fails on a header without ": " or with a bad version number, and on a
  // line count or Argon2 value that is not a number.
  static std::optional<PuttyKey> from_str(std::string_view text);
};

}  // namespace quendrel::engine::extractors
