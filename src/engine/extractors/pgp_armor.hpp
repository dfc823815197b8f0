#pragma once
// OpenPGP ASCII armour (RFC 4880 section 6.2), read from text: the first
// armour header line in the text, its "Key: Value" headers up to a blank
// line, the base64 body with an optional checksum line, and the tail line
// of the same type. Text before the header line and after the tail line is
// ignored. The checksum is not verified: RFC 9580 asks readers not to
// reject armour over it, and the packets inside are checked anyway.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/render.hpp"

namespace quendrel::engine::extractors::openpgp {

enum class ArmorKind {
  Message,          // "PGP MESSAGE"
  PublicKeyBlock,   // "PGP PUBLIC KEY BLOCK"
  PrivateKeyBlock,  // "PGP PRIVATE KEY BLOCK"
  Signature,        // "PGP SIGNATURE"
  MessagePart,      // "PGP MESSAGE, PART X/Y" or "PGP MESSAGE, PART X"
};

struct Armor {
  ArmorKind kind = ArmorKind::Message;
  std::vector<std::pair<std::string, std::string>> headers;
  common::Bytes body;
};

// The armour, or a static text telling what was wrong.
std::expected<Armor, std::string_view> read_armor(std::string_view text);

}  // namespace quendrel::engine::extractors::openpgp
