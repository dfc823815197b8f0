/*
 * Turns SSH key items into findings. matches accepts a file on the sniff's PEM verdict or on known
 * text prefixes. operation hands raw bytes, or a PEM body that is not complete DER, to
 * extract_from_bytes. That function tries, in order, a binary public key, an openssh-key-v1
 * container, a PuTTY file and a single public-key line, and the first hit wins. Helpers map the
 * openssh reader's enums and PuTTY algorithm names onto model algorithms and encryption metadata.
 * Public-key metadata, with its SHA-256 fingerprint, is built in one place and reused for private
 * and PuTTY keys.
 */
#include "engine/extractors/ssh.hpp"

#include <memory>
#include <string>
#include <utility>

#include "common/utf8.hpp"
#include "engine/decoding/helpers.hpp"
#include "engine/extractors/ssh_putty.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors {

using Alg = model::CryptographicAlgorithm;

namespace {

// Shorter input gives false before first() is asked for more bytes than exist.
bool starts_with(const common::Bytes& bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && as_text(ByteView(bytes).first(prefix.size())) == prefix;
}

Alg public_algorithm(const openssh::PublicKey& key) {
  using openssh::KeyAlgorithm;
  switch (key.algorithm) {
    case KeyAlgorithm::Dsa: return Alg::Dsa{};
    case KeyAlgorithm::EcdsaP256:
    case KeyAlgorithm::SkEcdsaP256: return Alg::Ecdsa{.size = 0, .curve = model::Curve::P256};
    case KeyAlgorithm::EcdsaP384: return Alg::Ecdsa{.size = 0, .curve = model::Curve::P384};
    case KeyAlgorithm::EcdsaP521: return Alg::Ecdsa{.size = 0, .curve = model::Curve::P521};
    case KeyAlgorithm::Ed25519:
    case KeyAlgorithm::SkEd25519: return Alg::Ed25519{};
    case KeyAlgorithm::Rsa: return Alg::Rsa{};
    case KeyAlgorithm::Other: break;
  }
  return Alg::Other{.size = 0, .name = key.identifier, .curve = std::nullopt};
}

// Enciphered sections give Hidden, because their key type was never read. Other gives Unknown,
// since the private kind carries no identifier to name.
Alg private_algorithm(openssh::PrivateKind kind) {
  using openssh::PrivateKind;
  switch (kind) {
    case PrivateKind::Dsa: return Alg::Dsa{};
    // The container does not say the curve of the private half here.
    case PrivateKind::Ecdsa: return Alg::Ecdsa{};
    case PrivateKind::Ed25519:
    case PrivateKind::SkEd25519: return Alg::Ed25519{};
    case PrivateKind::Enciphered: return Alg::Hidden{};
    case PrivateKind::Rsa: return Alg::Rsa{};
    case PrivateKind::SkEcdsaP256: return Alg::Ecdsa{.size = 0, .curve = model::Curve::P256};
    case PrivateKind::Other: break;
  }
  return Alg::Unknown{};
}

model::EncryptionMetadata encrypted_with(Alg algorithm) {
  return model::EncryptionMetadata{model::EncryptionMetadata::Encrypted{std::move(algorithm)}};
}

// The mode is left absent, so CBC, CTR and GCM of one key size yield identical metadata. The
// return after the switch covers a value outside the listed enumerators.
model::EncryptionMetadata openssh_encryption(openssh::Cipher cipher) {
  using openssh::Cipher;
  switch (cipher) {
    case Cipher::None: return model::EncryptionMetadata{model::EncryptionMetadata::Unencrypted{}};
    case Cipher::Aes128Cbc:
    case Cipher::Aes128Ctr:
    case Cipher::Aes128Gcm: return encrypted_with(Alg::Aes{.size = 128, .mode = std::nullopt});
    case Cipher::Aes192Cbc:
    case Cipher::Aes192Ctr: return encrypted_with(Alg::Aes{.size = 192, .mode = std::nullopt});
    case Cipher::Aes256Cbc:
    case Cipher::Aes256Ctr:
    case Cipher::Aes256Gcm: return encrypted_with(Alg::Aes{.size = 256, .mode = std::nullopt});
    case Cipher::ChaCha20Poly1305: return encrypted_with(Alg::ChaCha20Poly1305{});
    case Cipher::TripleDesCbc: return encrypted_with(Alg::TripleDes{.size = 112});
  }
  return model::EncryptionMetadata{model::EncryptionMetadata::Unencrypted{}};
}

// Unmatched names fall back to Other carrying the name, as in public_algorithm.
Alg putty_private_algorithm(std::string_view algorithm) {
  if (algorithm == "ssh-rsa") return Alg::Rsa{};
  if (algorithm == "ssh-dss") return Alg::Dsa{};
  if (algorithm == "ssh-ed25519") return Alg::Ed25519{};
  if (algorithm == "ssh-ed448") return Alg::EdDsa{.size = 0, .curve = model::Curve::Ed448};
  if (algorithm == "ecdsa-sha2-nistp256") return Alg::Ecdsa{.size = 0, .curve = model::Curve::P256};
  if (algorithm == "ecdsa-sha2-nistp384") return Alg::Ecdsa{.size = 0, .curve = model::Curve::P384};
  if (algorithm == "ecdsa-sha2-nistp521") return Alg::Ecdsa{.size = 0, .curve = model::Curve::P521};
  return Alg::Other{.size = 0, .name = std::string(algorithm), .curve = std::nullopt};
}

engine::ExtractResult ssh_finding(model::SshMetadata ssh) {
  return std::make_unique<model::OnPremCryptographicMetadata>(
      model::CryptographicMetadata{model::CryptographicMetadata::Ssh{std::move(ssh)}});
}

// Only "none" and "aes256-cbc" are accepted. Any other encryption name is an error rather than an
// empty finding.
engine::ExtractResult putty_finding(const PuttyKey& putty) {
  model::EncryptionMetadata encryption;
  if (putty.encryption == "none") {
    encryption.value = model::EncryptionMetadata::Unencrypted{};
  } else if (putty.encryption == "aes256-cbc") {
    encryption = encrypted_with(Alg::Aes{.size = 256, .mode = std::nullopt});
  } else {
    return std::unexpected(engine::misc_error("Unknown Putty key encryption type: " + putty.encryption));
  }

  // The line is rebuilt so that the .pub parser checks that the algorithm name agrees with the
  // blob's own identifier. With an empty comment the line ends in a space, which that parser
  // trims.
  const std::string line = putty.algorithm + " " + putty.public_lines + " " + putty.comment;
  const auto public_key = openssh::read_public_key_line(line);
  if (!public_key) return std::unexpected(engine::misc_error("Failed to parse public key"));

  model::PuTTYKeyMetadata meta;
  meta.version = putty.version;
  meta.comment = putty.comment;
  // Only the key part is kept; meta.comment already holds the PuTTY comment.
  meta.public_key = SshMatchAndExtract::get_openssh_public_key_metadata(*public_key).public_key;
  meta.private_key =
      model::PrivateKeyMetadata{putty_private_algorithm(putty.algorithm), std::move(encryption), std::nullopt};
  meta.private_mac = putty.private_mac;
  return ssh_finding(model::SshMetadata{model::SshMetadata::PuttyKey{std::move(meta)}});
}

engine::ExtractResult public_key_finding(const openssh::PublicKey& key) {
  return ssh_finding(model::SshMetadata{
      model::SshMetadata::OpenSshPublicKey{SshMatchAndExtract::get_openssh_public_key_metadata(key)}});
}

}  // namespace

bool SshMatchAndExtract::matches(std::string_view path, engine::ContentReader& content_reader,
                                 engine::FileContext& file_context) const {
  // Without first bytes there is no match, even before the PEM verdict is consulted.
  const MatchData& data = populate_match_data(path, content_reader, file_context);
  if (!data.first_bytes) return false;
  const common::Bytes& first = *data.first_bytes;
  // ECDSA and security-key ".pub" lines do not start "ssh-", so their
  // prefixes are tested as well.
  return data.is_pem == TriState::Yes || starts_with(first, "ssh-") || starts_with(first, "ecdsa-sha2-") ||
         starts_with(first, "sk-") || starts_with(first, "PuTTY-User-Key-File-");
}

// Any other content kind, and PEM blocks whose body is complete DER, give an empty finding.
engine::ExtractResult SshMatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (const auto* raw = std::get_if<RawBytes>(&content)) return extract_from_bytes(raw->bytes);
  if (const auto* pem = std::get_if<FileContentsPemBlock>(&content); pem && !pem->complete_der) {
    return extract_from_bytes(pem->pem.contents);
  }
  return engine::Finding{};
}

// Binary forms are tried before text, so the UTF-8 check below only runs for bytes that are
// neither a public key nor an openssh-key-v1 container.
engine::ExtractResult SshMatchAndExtract::extract_from_bytes(ByteView bytes) {
  if (auto key = openssh::read_binary_public_key(bytes)) return public_key_finding(*key);

  if (auto key = openssh::read_binary_private_key(bytes)) {
    auto public_meta = get_openssh_public_key_metadata(key->public_key);
    model::OpenSshPrivateKeyMetadata meta;
    meta.comment = common::lossy_utf8(key->comment);
    // The fingerprint is copied here, before public_meta.public_key is moved on the next line.
    meta.private_key = model::PrivateKeyMetadata{private_algorithm(key->kind), openssh_encryption(key->cipher),
                                                 public_meta.public_key.fingerprint};
    meta.public_key = std::move(public_meta.public_key);
    return ssh_finding(model::SshMetadata{model::SshMetadata::OpenSshPrivateKey{std::move(meta)}});
  }

  const std::string_view text = as_text(bytes);
  if (!common::is_valid_utf8(text)) return engine::Finding{};

  TextLines lines(text);
  // Only the first line is checked for the PuTTY marker. A marked file that fails to parse falls
  // through to the public-key-line attempt.
  if (const auto first = lines.next(); first && first->find("PuTTY-User-Key-File-") != std::string_view::npos) {
    if (const auto putty = PuttyKey::from_str(text)) return putty_finding(*putty);
  }

  // Tried last, because it accepts only a single line.
  if (auto key = openssh::read_public_key_line(text)) return public_key_finding(*key);
  return engine::Finding{};
}

model::OpenSshPublicKeyMetadata SshMatchAndExtract::get_openssh_public_key_metadata(const openssh::PublicKey& key) {
  model::OpenSshPublicKeyMetadata meta;
  meta.comment = key.comment;
  meta.public_key.algorithm = public_algorithm(key);
  // SHA-256 of a buffer in memory does not fail in practice; if it did, the
  // fingerprint is left absent rather than losing the key.
  if (auto digest = decoding::sha256_hash(key.blob)) meta.public_key.fingerprint = std::move(*digest);
  return meta;
}

}  // namespace quendrel::engine::extractors
