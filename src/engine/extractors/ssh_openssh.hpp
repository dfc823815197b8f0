#pragma once
// A reader of OpenSSH key formats: the binary public-key encoding (RFC 4253
// section 6.6, RFC 5656 for ECDSA, RFC 8709 for Ed25519, and the security-key
// types), the one-line ".pub" text form, and the "openssh-key-v1" private-key
// container.
//
// Everything read here may be hostile: every length is checked against the
// bytes that remain, nothing is allocated from a declared count, and the
// private section is never decrypted and no key-derivation function is run.
// The results carry no key material: only the identifier, the public blob
// (for the fingerprint) and the comment.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/render.hpp"

namespace quendrel::engine::extractors::openssh {

using ByteView = std::span<const std::uint8_t>;

enum class KeyAlgorithm : std::uint8_t {
  Dsa,
  EcdsaP256,
  EcdsaP384,
  EcdsaP521,
  Ed25519,
  Rsa,
  SkEcdsaP256,  // "sk-ecdsa-sha2-nistp256@openssh.com"
  SkEd25519,    // "sk-ssh-ed25519@openssh.com"
  Other,        // any other well-formed identifier, certificates too; see `identifier`
};

struct PublicKey {
  KeyAlgorithm algorithm = KeyAlgorithm::Other;
  std::string identifier;
  // The whole binary encoding, whose SHA-256 is the key's fingerprint.
  common::Bytes blob;
  // Empty for a binary key; from the line for a ".pub" line.
  std::string comment;
};

enum class Cipher : std::uint8_t {
  None,
  Aes128Cbc,
  Aes128Ctr,
  Aes128Gcm,  // "aes128-gcm@openssh.com"
  Aes192Cbc,
  Aes192Ctr,
  Aes256Cbc,
  Aes256Ctr,
  Aes256Gcm,         // "aes256-gcm@openssh.com"
  ChaCha20Poly1305,  // "chacha20-poly1305@openssh.com"
  TripleDesCbc,
};

// What the private section holds, as far as it can be told without a key.
enum class PrivateKind : std::uint8_t {
  Dsa,
  Ecdsa,
  Ed25519,
  Enciphered,
  Rsa,
  SkEcdsaP256,
  SkEd25519,
  Other,
};

struct PrivateKey {
  PublicKey public_key;  // the public key the container carries; comment empty
  Cipher cipher = Cipher::None;
  PrivateKind kind = PrivateKind::Other;
  // Readable only when the private section is not enciphered.
  std::string comment;
};

// The key when `bytes` are exactly one binary public key. An OpenSSH
// certificate of a known key type counts as one when its layout holds.
std::optional<PublicKey> read_binary_public_key(ByteView bytes);

// The key when `bytes` are one "openssh-key-v1" container with one key.
std::optional<PrivateKey> read_binary_private_key(ByteView bytes);

// The key when `text` is one public-key line: identifier, white space, the
// base64 of the binary encoding (whose own identifier must agree), and
// optionally white space and a comment. Trailing white space and line ends
// are ignored; a second line makes it fail.
std::optional<PublicKey> read_public_key_line(std::string_view text);

// The identifier's algorithm; unknown identifiers give Other.
KeyAlgorithm key_algorithm_of(std::string_view identifier);

}  // namespace quendrel::engine::extractors::openssh
