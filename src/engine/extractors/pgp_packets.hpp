#pragma once
// A strict OpenPGP packet reader (RFC 4880, with the packet versions of
// RFC 9580 and the AEAD packets of gpg 2.3+). It tells what a byte string
// is, and nothing more: keys, messages and signatures are checked for shape
// and then dropped. Nothing is decrypted or decompressed, no signature is
// verified, and no key material leaves the reader.
//
// Every packet is read whole and checked field by field against the bytes
// its header declares; the packets must then follow the grammar of the
// object asked for, up to the last byte of the input.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace quendrel::engine::extractors::openpgp {

using ByteView = std::span<const std::uint8_t>;

// Where and why a read failed. `reason` is a static text.
struct ReadError {
  std::size_t offset = 0;
  std::string_view reason;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T> using Read = std::expected<T, ReadError>;

// How deeply messages may nest inside one another (a signed message holds a
// message, which may be signed again, and so on). The outermost message is
// level 1.
inline constexpr std::size_t kMaxNesting = 32;

// The outermost production of a message.
enum class MessageKind { Literal, Compressed, Signed, Encrypted };

// One or more transferable public keys (a keyring): how many.
Read<std::size_t> read_transferable_public_keys(ByteView bytes);
// One or more transferable secret keys: how many.
Read<std::size_t> read_transferable_secret_keys(ByteView bytes);
// Exactly one message. A message needs its data: a lone signature is not
// one, nor is encrypted data without a session-key packet in front of it.
Read<MessageKind> read_message(ByteView bytes);
// One or more signature packets and nothing else (a detached signature,
// possibly by several keys): how many.
Read<std::size_t> read_signatures(ByteView bytes);

}  // namespace quendrel::engine::extractors::openpgp
