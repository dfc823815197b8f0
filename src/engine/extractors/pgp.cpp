/*
 * Recognises OpenPGP objects in a file. matches tests the file's first octet against a table built
 * once from synthetic packet headers, covering every listed tag in each length encoding.
 * extract_from_bytes then tries its readers in a fixed order: public keys, secret keys, messages,
 * signatures. Each is tried first on the raw bytes, then on the body of an ASCII armour of the
 * matching kind. The armour is parsed lazily, at most once, and shared by all four tries, and the
 * first reader that succeeds decides the finding.
 */
#include "engine/extractors/pgp.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "common/utf8.hpp"
#include "engine/extractors/pgp_armor.hpp"
#include "engine/extractors/pgp_packets.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors {

namespace {

// Public-key encrypted session key, signature, symmetric-key encrypted
// session key, one-pass signature, secret key, public key, secret subkey,
// compressed data, symmetrically encrypted data, marker, literal data,
// trust, user ID, public subkey, user attribute, integrity-protected data,
// modification detection code, padding.
constexpr std::array<std::uint8_t, 18> kTags = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 18, 19, 21};

// For tags above 15 the tag bits reach into bit 6, as the list is defined.
common::Bytes old_header(std::uint8_t tag, std::uint32_t length) {
  // Old format sets bit 7, puts the tag in bits 5-2 and the length type in bits 1-0; multiplying
  // by 4 shifts the tag up two bits. Example: tag 6 gives 0x80|0x18 = 0x98, and length 255 then
  // gives the bytes 98 FF.
  const auto first = static_cast<std::uint8_t>(0x80 | (tag * 4));
  // The length type is 0 (one octet) below 256, 1 (two octets) below 65536, and 2 (four octets)
  // above that. Example: 65535 gives first|1, FF, FF.
  if (length < 256) return {first, static_cast<std::uint8_t>(length)};
  if (length < 65536)
    return {static_cast<std::uint8_t>(first | 1), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length)};
  return {static_cast<std::uint8_t>(first | 2), static_cast<std::uint8_t>(length >> 24),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length)};
}

common::Bytes new_header(std::uint8_t tag, std::uint32_t length) {
  // New format sets bits 7 and 6 and puts the tag in the low six bits; tag 2 gives 0xC2.
  const auto first = static_cast<std::uint8_t>(0xC0 | tag);
  if (length < 192) return {first, static_cast<std::uint8_t>(length)};
  // Two-octet lengths cover 192 to 8383. Example: 8383 - 192 = 0x1FFF, so the first octet is 31 +
  // 192 = 0xDF and the second is 0xFF.
  if (length < 8384)
    return {first, static_cast<std::uint8_t>(((length - 192) >> 8) + 192),
            static_cast<std::uint8_t>((length - 192) & 0xFF)};
  // From 8384 up, the octet 0xFF introduces a four-octet big-endian length.
  return {first,
          0xFF,
          static_cast<std::uint8_t>(length >> 24),
          static_cast<std::uint8_t>(length >> 16),
          static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length)};
}

engine::Finding pgp_finding(model::PgpMetadata pgp) {
  return std::make_unique<model::OnPremCryptographicMetadata>(
      model::CryptographicMetadata{model::CryptographicMetadata::Pgp{std::move(pgp)}});
}

model::PgpMessageMetadata message_kind(openpgp::MessageKind kind) {
  switch (kind) {
    case openpgp::MessageKind::Literal: return model::PgpMessageMetadata::Literal;
    case openpgp::MessageKind::Compressed: return model::PgpMessageMetadata::Compressed;
    case openpgp::MessageKind::Signed: return model::PgpMessageMetadata::Signed;
    case openpgp::MessageKind::Encrypted: return model::PgpMessageMetadata::Encrypted;
  }
  // Reached only when kind holds a value outside the listed enumerators; the result falls back to
  // Literal.
  return model::PgpMessageMetadata::Literal;
}

}  // namespace

common::Result<std::vector<common::Bytes>, engine::Error> get_possible_pgp_header_first_byte_values() {
  std::vector<common::Bytes> headers;
  // Seven groups of 18 tags: three old-format lengths, three new-format lengths and one
  // indeterminate header, 7 × 18 = 126.
  headers.reserve(126);
  // The lengths sit just inside or past each boundary, so every length encoding appears. For old
  // format, 255 uses one octet, 65535 two and 65537 four. For new format, 191 uses one octet, 8383
  // two and 8385 the 0xFF form.
  for (std::uint32_t length : {255u, 65535u, 65537u})
    for (std::uint8_t tag : kTags) headers.push_back(old_header(tag, length));
  for (std::uint32_t length : {191u, 8383u, 8385u})
    for (std::uint8_t tag : kTags) headers.push_back(new_header(tag, length));
  // Length type 3 is old format's indeterminate length, which carries no length octets.
  for (std::uint8_t tag : kTags) headers.push_back({static_cast<std::uint8_t>(0x83 | (tag * 4))});
  return headers;
}

const PgpHeaderBytes::Built& PgpHeaderBytes::get() const {
  // A function-local static is initialised once, thread-safely in C++11 and later, and every call
  // returns the same table.
  static const Built built = [] {
    Built b{get_possible_pgp_header_first_byte_values(), {}};
    // When building the headers fails, first_octet stays all false, and matches reports the
    // failure instead.
    if (b.headers)
      for (const common::Bytes& h : *b.headers)
        if (!h.empty()) b.first_octet[h[0]] = true;
    return b;
  }();
  return built;
}

bool PgpMatchAndExtract::matches(std::string_view path, engine::ContentReader& content_reader,
                                 engine::FileContext& file_context) const {
  const MatchData& data = populate_match_data(path, content_reader, file_context);
  // Any PEM text matches, so armour reaches extraction. Binary input must instead start with a
  // known header octet.
  if (data.is_pem == TriState::Yes) return true;
  if (!data.first_bytes) return false;
  const PgpHeaderBytes::Built& built = PGP_HEADER_BYTES.get();
  if (!built.headers) {
    static constexpr std::string_view kMessage = "Cannot get PGP header bytes for binary format matching\n";
    std::fwrite(kMessage.data(), 1, kMessage.size(), stderr);
    return false;
  }
  // Only the first octet is compared, so this is a quick filter; extract_from_bytes makes the real
  // decision.
  return !data.first_bytes->empty() && built.first_octet[data.first_bytes->front()];
}

engine::ExtractResult PgpMatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (const auto* raw = std::get_if<RawBytes>(&content)) return extract_from_bytes(raw->bytes);
  if (const auto* der = std::get_if<CompleteDer>(&content)) return extract_from_bytes(der->bytes);
  if (const auto* pem = std::get_if<FileContentsPemBlock>(&content)) return extract_from_bytes(pem->pem.contents);
  // Any other content kind gives a null finding.
  return engine::Finding{};
}

engine::Finding PgpMatchAndExtract::extract_from_bytes(ByteView bytes) {
  // The armour is decoded at most once; its type says which of the four
  // reads it can serve.
  std::optional<std::optional<openpgp::Armor>> armor;
  // The outer optional records whether the armour has been tried, the inner whether one was found.
  // Text that is not UTF-8, or not armour, is therefore never parsed twice.
  auto armored = [&](openpgp::ArmorKind kind) -> std::optional<ByteView> {
    if (!armor) {
      armor.emplace();
      const std::string_view text = as_text(bytes);
      if (common::is_valid_utf8(text))
        if (auto a = openpgp::read_armor(text)) *armor = std::move(*a);
    }
    // An armour of another kind gives nullopt, so each try reads only its own block type; a
    // signature block is never read as a public key.
    if (!*armor || (*armor)->kind != kind) return std::nullopt;
    // The view points into the body held by armor, which lives until this function returns.
    return ByteView((*armor)->body);
  };

  auto public_key = [](ByteView b) { return openpgp::read_transferable_public_keys(b).has_value(); };
  if (public_key(bytes)) return pgp_finding({model::PgpMetadata::PublicKey{}});
  if (auto b = armored(openpgp::ArmorKind::PublicKeyBlock); b && public_key(*b))
    return pgp_finding({model::PgpMetadata::PublicKey{}});

  auto secret_key = [](ByteView b) { return openpgp::read_transferable_secret_keys(b).has_value(); };
  if (secret_key(bytes)) return pgp_finding({model::PgpMetadata::PrivateKey{}});
  if (auto b = armored(openpgp::ArmorKind::PrivateKeyBlock); b && secret_key(*b))
    return pgp_finding({model::PgpMetadata::PrivateKey{}});

  // Messages are tried raw first and then armoured, and either result is mapped to its message
  // kind.
  auto message = openpgp::read_message(bytes);
  if (!message)
    if (auto b = armored(openpgp::ArmorKind::Message)) message = openpgp::read_message(*b);
  if (message) return pgp_finding({model::PgpMetadata::Message{message_kind(*message)}});

  auto signature = [](ByteView b) { return openpgp::read_signatures(b).has_value(); };
  if (signature(bytes)) return pgp_finding({model::PgpMetadata::Signature{}});
  if (auto b = armored(openpgp::ArmorKind::Signature); b && signature(*b))
    return pgp_finding({model::PgpMetadata::Signature{}});

  // None of the four readers succeeded, so the finding is null.
  return engine::Finding{};
}

}  // namespace quendrel::engine::extractors
