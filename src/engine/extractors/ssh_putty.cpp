/*
 * Parses the text of a PuTTY key file into a PuttyKey without decoding or decrypting anything.
 * TextLines hands out lines as views into the input, so the input text must outlive it. from_str
 * takes the version and algorithm from the header line, then dispatches each later "key: value"
 * line. The two line-count fields pull the lines after them through get_blob_from_lines from the
 * same TextLines, so those lines are never read as fields. Numbers go through an overflow-checked
 * decimal parser.
 */
#include "engine/extractors/ssh_putty.hpp"

#include <limits>

namespace quendrel::engine::extractors {

namespace {

// Overflow is tested before it can happen. For uint32 the digit 6 after 429496729 fails, since
// (4294967295 - 6) / 10 is 429496728. The digit 5 passes, since (4294967295 - 5) / 10 is
// 429496729, giving 4294967295.
template <class T> std::optional<T> parse_decimal(std::string_view text) {
  // A lone "+" is empty after this and fails below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const T digit = static_cast<T>(c - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyValue> split_key_value(std::string_view line) {
  // Only the first ": " splits, so a value may itself hold ": ".
  const auto at = line.find(": ");
  if (at == std::string_view::npos) return std::nullopt;
  return KeyValue{line.substr(0, at), line.substr(at + 2)};
}

constexpr std::string_view kHeaderPrefix = "PuTTY-User-Key-File-";

}  // namespace

// A "\r" is dropped only from a line that ends at "\n". A last line without "\n" keeps a trailing
// "\r".
std::optional<std::string_view> TextLines::next() {
  if (rest_.empty()) return std::nullopt;
  const auto nl = rest_.find('\n');
  std::string_view line;
  if (nl == std::string_view::npos) {
    line = rest_;
    rest_ = {};
  } else {
    line = rest_.substr(0, nl);
    rest_.remove_prefix(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return line;
}

std::string get_blob_from_lines(TextLines& lines, std::uint64_t count) {
  // The count comes from the file: it bounds the loop, never an allocation.
  std::string blob;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto line = lines.next();
    // Stops early when the text runs out, so a count larger than the remaining lines just yields a
    // shorter blob.
    if (!line) break;
    blob.append(*line);
  }
  return blob;
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) { return parse_decimal<std::uint32_t>(text); }
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) { return parse_decimal<std::uint64_t>(text); }

std::optional<PuttyKey> PuttyKey::from_str(std::string_view text) {
  TextLines lines(text);
  const auto header_line = lines.next();
  if (!header_line) return std::nullopt;
  const auto header = split_key_value(*header_line);
  // The prefix itself is not compared: the caller has seen it on this line.
  if (!header || header->key.size() <= kHeaderPrefix.size()) return std::nullopt;
  const auto version = parse_decimal_u32(header->key.substr(kHeaderPrefix.size()));
  if (!version) return std::nullopt;

  PuttyKey key;
  key.version = *version;
  key.algorithm.assign(header->value);

  // Lines without ": " and unknown keys are skipped. A repeated key overwrites the earlier value.
  while (const auto line = lines.next()) {
    const auto kv = split_key_value(*line);
    if (!kv) continue;
    const std::string_view k = kv->key;
    const std::string_view v = kv->value;
    if (k == "Encryption") {
      key.encryption.assign(v);
    } else if (k == "Comment") {
      key.comment.assign(v);
    } else if (k == "Public-Lines" || k == "Private-Lines") {
      const auto count = parse_decimal_u64(v);
      // A bad count fails the whole file. A good one consumes that many following lines, even ones
      // that look like fields.
      if (!count) return std::nullopt;
      (k == "Public-Lines" ? key.public_lines : key.private_lines) = get_blob_from_lines(lines, *count);
    } else if (k == "Private-MAC") {
      key.private_mac.assign(v);
    } else if (k == "Key-Derivation") {
      key.key_derivation.emplace(v);
    } else if (k == "Argon2-Memory" || k == "Argon2-Passes" || k == "Argon2-Parallelism") {
      const auto n = parse_decimal_u32(v);
      if (!n) return std::nullopt;
      (k == "Argon2-Memory"   ? key.argon2_memory
       : k == "Argon2-Passes" ? key.argon2_passes
                              : key.argon2_parallelism) = *n;
    } else if (k == "Argon2-Salt") {
      key.argon2_salt.emplace(v);
    }
  }
  return key;
}

}  // namespace quendrel::engine::extractors
