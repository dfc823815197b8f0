/*
 * Reads the first ASCII-armoured block in a text. It scans lines for a BEGIN boundary and maps its
 * type to an ArmorKind. It then collects "Key: Value" headers up to a blank line, gathers the body
 * characters and accepts at most one checksum line, and it requires an END boundary naming the
 * same type. Lines splits the text without copying it, and boundary_type, header_line and
 * is_checksum each classify one line after trim_armor_blanks. The body is base64-decoded only
 * after the tail line is found, so armour that is cut short yields an error and no partial body.
 */
#include "engine/extractors/pgp_armor.hpp"

#include <optional>

#include "common/base64.hpp"
#include "engine/pem.hpp"

namespace quendrel::engine::extractors::openpgp {
namespace {

constexpr std::string_view kBegin = "-----BEGIN PGP ";
constexpr std::string_view kEnd = "-----END PGP ";
constexpr std::string_view kDashes = "-----";


// Lines end in LF, CRLF or CR.
class Lines {
 public:
  explicit Lines(std::string_view s) : s_(s) {}
  std::optional<std::string_view> next() {
    // Once pos_ reaches the end, reading stops, so "a\n" yields "a" and then nullopt, with no
    // trailing empty line.
    if (pos_ >= s_.size()) return std::nullopt;
    const std::size_t e = s_.find_first_of("\r\n", pos_);
    if (e == std::string_view::npos) {
      const std::string_view line = s_.substr(pos_);
      pos_ = s_.size();
      return line;
    }
    const std::string_view line = s_.substr(pos_, e - pos_);
    // CRLF is consumed as one terminator, so "a\r\nb" gives e=1 and the next line starts at 3. A
    // lone CR or LF advances by one.
    pos_ = (s_[e] == '\r' && e + 1 < s_.size() && s_[e + 1] == '\n') ? e + 2 : e + 1;
    return line;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<ArmorKind> kind_of(std::string_view type) {
  if (type == "MESSAGE") return ArmorKind::Message;
  if (type == "PUBLIC KEY BLOCK") return ArmorKind::PublicKeyBlock;
  if (type == "PRIVATE KEY BLOCK") return ArmorKind::PrivateKeyBlock;
  if (type == "SIGNATURE") return ArmorKind::Signature;
  constexpr std::string_view kPart = "MESSAGE, PART ";
  // Accepts "MESSAGE, PART 2/3" and "MESSAGE, PART 2", but not "MESSAGE, PART 2/", because
  // all_digits rejects an empty string.
  if (type.starts_with(kPart)) {
    const std::string_view n = type.substr(kPart.size());
    const std::size_t slash = n.find('/');
    if (slash == std::string_view::npos ? all_digits(n)
                                        : all_digits(n.substr(0, slash)) && all_digits(n.substr(slash + 1)))
      return ArmorKind::MessagePart;
  }
  return std::nullopt;
}

// "<marker><type>-----": the type.
std::optional<std::string_view> boundary_type(std::string_view line, std::string_view marker) {
  // The size check keeps the length computed on the next line from wrapping below zero.
  if (!line.starts_with(marker) || !line.ends_with(kDashes) || line.size() < marker.size() + kDashes.size())
    return std::nullopt;
  return line.substr(marker.size(), line.size() - marker.size() - kDashes.size());
}

// "Key: Value": a key of printable characters without a colon, then ": ".
std::optional<std::pair<std::string_view, std::string_view>> header_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  // A colon in first position would give an empty key, so it is rejected.
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  for (char c : line.substr(0, colon))
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;
  std::string_view value = line.substr(colon + 1);
  // "Version:x" fails here, while "Comment:" is kept with an empty value.
  if (!value.empty() && value.front() != ' ') return std::nullopt;
  return std::pair{line.substr(0, colon), trim_armor_blanks(value)};
}

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool is_checksum(std::string_view t) {
  if (t.size() != 5 || t[0] != '=') return false;
  for (char c : t.substr(1))
    if (!is_base64_char(c)) return false;
  return true;
}

}  // namespace

std::expected<Armor, std::string_view> read_armor(std::string_view text) {
  Lines lines(text);
  std::optional<std::string_view> type;
  // Lines before the first BEGIN boundary are skipped, whatever they hold.
  while (!type) {
    const auto line = lines.next();
    if (!line) return std::unexpected("no armour header line");
    type = boundary_type(trim_armor_blanks(*line), kBegin);
  }
  const auto kind = kind_of(*type);
  if (!kind) return std::unexpected("unknown armour type");

  Armor armor;
  armor.kind = *kind;
  std::string body;
  bool in_headers = true, checksum = false;
  for (;;) {
    const auto raw = lines.next();
    if (!raw) return std::unexpected("armour without its tail line");
    const std::string_view line = trim_armor_blanks(*raw);
    if (const auto end = boundary_type(line, kEnd)) {
      // The types must match exactly, so "MESSAGE, PART 1/2" needs the same string in its tail
      // line.
      if (*end != *type) return std::unexpected("armour tail line of another type");
      break;
    }
    // This test runs before the blank-line check, so even an empty line between the checksum and
    // the tail line is rejected.
    if (checksum) return std::unexpected("text after the armour checksum");
    if (in_headers) {
      if (line.empty()) {
        in_headers = false;
        continue;
      }
      if (const auto h = header_line(line)) {
        armor.headers.emplace_back(std::string(h->first), std::string(h->second));
        continue;
      }
      // Some writers leave out the blank line when there are no headers.
      if (!armor.headers.empty()) return std::unexpected("armour headers not closed by a blank line");
      // With no headers, a first line that is neither blank nor a header falls through and is read
      // as body text.
      in_headers = false;
    }
    if (line.empty()) continue;
    if (line.front() == '=') {
      if (!is_checksum(line)) return std::unexpected("malformed armour checksum");
      checksum = true;
      continue;
    }
    // Blanks inside a body line are dropped, so only the base64 characters are concatenated.
    for (char c : line)
      if (!is_armor_blank(c)) body += c;
  }
  // Padding is optional here, so a body whose final group lacks '=' still decodes.
  if (!common::base64_decode_append(body, common::Base64Alphabet::Standard, common::Base64Padding::Optional,
                                    armor.body))
    return std::unexpected("armour body is not base64");
  return armor;
}

}  // namespace quendrel::engine::extractors::openpgp
