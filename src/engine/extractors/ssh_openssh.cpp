#include "engine/extractors/ssh_openssh.hpp"

#include <array>
#include <cstring>

#include "common/base64.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors::openssh {

namespace {

std::string_view text_of(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// A cursor over SSH wire data (RFC 4251 section 5). Every read checks the
// declared length against what remains; a failed read leaves the cursor
// where it was.
class Wire {
 public:
  explicit Wire(ByteView bytes) : rest_(bytes) {}

  bool empty() const { return rest_.empty(); }
  std::size_t remaining() const { return rest_.size(); }
  ByteView rest() const { return rest_; }

  bool u8(std::uint8_t& v) {
    if (rest_.empty()) return false;
    v = rest_[0];
    rest_ = rest_.subspan(1);
    return true;
  }
  // A uint64 whose value nothing here needs.
  bool skip_u64() {
    if (rest_.size() < 8) return false;
    rest_ = rest_.subspan(8);
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (rest_.size() < 4) return false;
    v = (std::uint32_t{rest_[0]} << 24) | (std::uint32_t{rest_[1]} << 16) | (std::uint32_t{rest_[2]} << 8) |
        std::uint32_t{rest_[3]};
    rest_ = rest_.subspan(4);
    return true;
  }
  bool string(ByteView& out) {
    if (rest_.size() < 4) return false;
    const std::uint32_t len = (std::uint32_t{rest_[0]} << 24) | (std::uint32_t{rest_[1]} << 16) |
                              (std::uint32_t{rest_[2]} << 8) | std::uint32_t{rest_[3]};
    // Compared as sizes: never computes 4 + len in 32 bits.
    if (len > rest_.size() - 4) return false;
    out = rest_.subspan(4, len);
    rest_ = rest_.subspan(4 + static_cast<std::size_t>(len));
    return true;
  }
  bool string() {
    ByteView ignored;
    return string(ignored);
  }
  bool string_equal(std::string_view expected) {
    ByteView s;
    return string(s) && text_of(s) == expected;
  }
  bool string_of_size(std::size_t size) {
    ByteView s;
    return string(s) && s.size() == size;
  }
  // A non-negative multiple-precision integer (RFC 4251 section 5).
  bool mpint(bool require_nonzero) {
    ByteView s;
    if (!string(s)) return false;
    if (!s.empty() && (s[0] & 0x80) != 0) return false;
    if (require_nonzero) {
      bool any = false;
      for (auto b : s) any = any || b != 0;
      if (!any) return false;
    }
    return true;
  }

 private:
  ByteView rest_;
};

struct IdentifierEntry {
  std::string_view identifier;
  KeyAlgorithm algorithm;
};

constexpr std::array<IdentifierEntry, 8> kIdentifiers{{
    {"ssh-dss", KeyAlgorithm::Dsa},
    {"ecdsa-sha2-nistp256", KeyAlgorithm::EcdsaP256},
    {"ecdsa-sha2-nistp384", KeyAlgorithm::EcdsaP384},
    {"ecdsa-sha2-nistp521", KeyAlgorithm::EcdsaP521},
    {"ssh-ed25519", KeyAlgorithm::Ed25519},
    {"ssh-rsa", KeyAlgorithm::Rsa},
    {"sk-ecdsa-sha2-nistp256@openssh.com", KeyAlgorithm::SkEcdsaP256},
    {"sk-ssh-ed25519@openssh.com", KeyAlgorithm::SkEd25519},
}};

// The OpenSSH certificate types and the key each one certifies.
constexpr std::array<IdentifierEntry, 8> kCertificateIdentifiers{{
    {"ssh-dss-cert-v01@openssh.com", KeyAlgorithm::Dsa},
    {"ecdsa-sha2-nistp256-cert-v01@openssh.com", KeyAlgorithm::EcdsaP256},
    {"ecdsa-sha2-nistp384-cert-v01@openssh.com", KeyAlgorithm::EcdsaP384},
    {"ecdsa-sha2-nistp521-cert-v01@openssh.com", KeyAlgorithm::EcdsaP521},
    {"ssh-ed25519-cert-v01@openssh.com", KeyAlgorithm::Ed25519},
    {"ssh-rsa-cert-v01@openssh.com", KeyAlgorithm::Rsa},
    {"sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", KeyAlgorithm::SkEcdsaP256},
    {"sk-ssh-ed25519-cert-v01@openssh.com", KeyAlgorithm::SkEd25519},
}};

std::optional<KeyAlgorithm> certified_algorithm_of(std::string_view identifier) {
  for (const auto& e : kCertificateIdentifiers) {
    if (e.identifier == identifier) return e.algorithm;
  }
  return std::nullopt;
}

// An algorithm name of RFC 4251 section 6: printable US-ASCII without
// white space or comma, at most 64 characters.
bool is_well_formed_identifier(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u > 0x7e || c == ',') return false;
  }
  return true;
}

// The uncompressed point sizes of the three NIST curves.
bool ecdsa_curve_and_point(Wire& w, std::string_view curve_name, std::size_t point_size) {
  ByteView point;
  if (!w.string_equal(curve_name) || !w.string(point)) return false;
  return point.size() == point_size && point[0] == 0x04;
}

bool public_fields(Wire& w, KeyAlgorithm algorithm) {
  switch (algorithm) {
    case KeyAlgorithm::Rsa: return w.mpint(true) && w.mpint(true);                                    // e, n
    case KeyAlgorithm::Dsa: return w.mpint(true) && w.mpint(true) && w.mpint(true) && w.mpint(true);  // p, q, g, y
    case KeyAlgorithm::EcdsaP256: return ecdsa_curve_and_point(w, "nistp256", 65);
    case KeyAlgorithm::EcdsaP384: return ecdsa_curve_and_point(w, "nistp384", 97);
    case KeyAlgorithm::EcdsaP521: return ecdsa_curve_and_point(w, "nistp521", 133);
    case KeyAlgorithm::Ed25519: return w.string_of_size(32);
    case KeyAlgorithm::SkEcdsaP256: return ecdsa_curve_and_point(w, "nistp256", 65) && w.string();  // application
    case KeyAlgorithm::SkEd25519: return w.string_of_size(32) && w.string();                        // application
    case KeyAlgorithm::Other: {
      // Layout unknown: accept one or more length-prefixed fields that use
      // up the data exactly.
      if (w.empty()) return false;
      while (!w.empty()) {
        if (!w.string()) return false;
      }
      return true;
    }
  }
  return false;
}

// A plain public key, as a certificate's signing key must be: a CA key is
// never itself a certificate.
bool is_plain_public_key(ByteView bytes) {
  Wire w(bytes);
  ByteView id;
  if (!w.string(id) || !is_well_formed_identifier(text_of(id)) || certified_algorithm_of(text_of(id))) return false;
  return public_fields(w, key_algorithm_of(text_of(id))) && w.empty();
}

// A signature: its algorithm name and the signature bytes, nothing more.
bool is_signature(ByteView bytes) {
  Wire w(bytes);
  ByteView id;
  return w.string(id) && is_well_formed_identifier(text_of(id)) && w.string() && w.empty();
}

// What follows the identifier in a certificate (the OpenSSH certificate
// format): the nonce, the certified key's own public fields, then the fixed
// tail of serial, type, key id, principals, validity, options, extensions,
// reserved, the signing key and the signature. The signature is not
// verified; only the layout is checked.
bool certificate_fields(Wire& w, KeyAlgorithm certified) {
  std::uint32_t type = 0;
  ByteView signing_key;
  ByteView signature;
  if (!w.string() || !public_fields(w, certified)) return false;
  if (!w.skip_u64() || !w.u32(type) || (type != 1 && type != 2)) return false;     // user or host
  if (!w.string() || !w.string() || !w.skip_u64() || !w.skip_u64()) return false;  // key id, principals, validity
  if (!w.string() || !w.string() || !w.string()) return false;                     // options, extensions, reserved
  if (!w.string(signing_key) || !w.string(signature)) return false;
  return is_plain_public_key(signing_key) && is_signature(signature);
}

// The private fields that follow the key type in an unencrypted section.
bool private_fields(Wire& w, std::string_view type) {
  switch (key_algorithm_of(type)) {
    case KeyAlgorithm::Rsa:  // n, e, d, iqmp, p, q
      for (int i = 0; i < 6; ++i) {
        if (!w.mpint(false)) return false;
      }
      return true;
    case KeyAlgorithm::Dsa:  // p, q, g, y, x
      for (int i = 0; i < 5; ++i) {
        if (!w.mpint(false)) return false;
      }
      return true;
    case KeyAlgorithm::EcdsaP256:
    case KeyAlgorithm::EcdsaP384:
    case KeyAlgorithm::EcdsaP521:  // curve, Q, d
      return w.string() && w.string() && w.mpint(false);
    case KeyAlgorithm::Ed25519:  // public, secret and public
      return w.string_of_size(32) && w.string_of_size(64);
    case KeyAlgorithm::SkEcdsaP256: {  // curve, Q, application, flags, key handle, reserved
      std::uint8_t flags = 0;
      return w.string() && w.string() && w.string() && w.u8(flags) && w.string() && w.string();
    }
    case KeyAlgorithm::SkEd25519: {  // public, application, flags, key handle, reserved
      std::uint8_t flags = 0;
      return w.string_of_size(32) && w.string() && w.u8(flags) && w.string() && w.string();
    }
    case KeyAlgorithm::Other: return false;
  }
  return false;
}

PrivateKind private_kind_of(std::string_view type) {
  switch (key_algorithm_of(type)) {
    case KeyAlgorithm::Dsa: return PrivateKind::Dsa;
    case KeyAlgorithm::EcdsaP256:
    case KeyAlgorithm::EcdsaP384:
    case KeyAlgorithm::EcdsaP521: return PrivateKind::Ecdsa;
    case KeyAlgorithm::Ed25519: return PrivateKind::Ed25519;
    case KeyAlgorithm::Rsa: return PrivateKind::Rsa;
    case KeyAlgorithm::SkEcdsaP256: return PrivateKind::SkEcdsaP256;
    case KeyAlgorithm::SkEd25519: return PrivateKind::SkEd25519;
    case KeyAlgorithm::Other: return PrivateKind::Other;
  }
  return PrivateKind::Other;
}

struct CipherEntry {
  std::string_view name;
  Cipher cipher;
  std::size_t block_size;
  std::size_t tag_size;  // authentication tag stored after the private section
};

constexpr std::array<CipherEntry, 11> kCiphers{{
    {"none", Cipher::None, 8, 0},
    {"aes128-cbc", Cipher::Aes128Cbc, 16, 0},
    {"aes128-ctr", Cipher::Aes128Ctr, 16, 0},
    {"aes128-gcm@openssh.com", Cipher::Aes128Gcm, 16, 16},
    {"aes192-cbc", Cipher::Aes192Cbc, 16, 0},
    {"aes192-ctr", Cipher::Aes192Ctr, 16, 0},
    {"aes256-cbc", Cipher::Aes256Cbc, 16, 0},
    {"aes256-ctr", Cipher::Aes256Ctr, 16, 0},
    {"aes256-gcm@openssh.com", Cipher::Aes256Gcm, 16, 16},
    {"chacha20-poly1305@openssh.com", Cipher::ChaCha20Poly1305, 8, 16},
    {"3des-cbc", Cipher::TripleDesCbc, 8, 0},
}};

constexpr std::string_view kMagic{"openssh-key-v1\0", 15};

// The key-derivation name and options agree with the cipher. The options
// are only checked for shape; bcrypt is never run.
bool kdf_matches(std::string_view kdf_name, ByteView options, Cipher cipher) {
  if (cipher == Cipher::None) return kdf_name == "none" && options.empty();
  if (kdf_name != "bcrypt") return false;
  Wire w(options);
  std::uint32_t rounds = 0;
  ByteView salt;
  return w.string(salt) && !salt.empty() && w.u32(rounds) && rounds > 0 && w.empty();
}

// The unencrypted private section: two equal check words, one key, its
// comment, then the padding 1, 2, 3, ...
bool read_plain_section(ByteView section, PrivateKind& kind, std::string& comment) {
  Wire w(section);
  std::uint32_t check1 = 0;
  std::uint32_t check2 = 0;
  ByteView type;
  if (!w.u32(check1) || !w.u32(check2) || check1 != check2 || !w.string(type)) return false;
  if (!is_well_formed_identifier(text_of(type))) return false;
  kind = private_kind_of(text_of(type));
  // The comment's place is unknown for a key type we cannot lay out.
  if (kind == PrivateKind::Other) return true;
  ByteView comment_bytes;
  if (!private_fields(w, text_of(type)) || !w.string(comment_bytes)) return false;
  const ByteView padding = w.rest();
  for (std::size_t i = 0; i < padding.size(); ++i) {
    if (padding[i] != static_cast<std::uint8_t>((i + 1) & 0xff)) return false;
  }
  comment.assign(text_of(comment_bytes));
  return true;
}

bool is_line_space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

KeyAlgorithm key_algorithm_of(std::string_view identifier) {
  for (const auto& e : kIdentifiers) {
    if (e.identifier == identifier) return e.algorithm;
  }
  return KeyAlgorithm::Other;
}

std::optional<PublicKey> read_binary_public_key(ByteView bytes) {
  Wire w(bytes);
  ByteView id;
  if (!w.string(id) || !is_well_formed_identifier(text_of(id))) return std::nullopt;
  const KeyAlgorithm algorithm = key_algorithm_of(text_of(id));
  // A certificate names no algorithm of its own: it is reported as Other
  // under its identifier.
  const auto certified = certified_algorithm_of(text_of(id));
  const bool fields = certified ? certificate_fields(w, *certified) : public_fields(w, algorithm);
  if (!fields || !w.empty()) return std::nullopt;
  PublicKey key;
  key.algorithm = algorithm;
  key.identifier.assign(text_of(id));
  key.blob.assign(bytes.begin(), bytes.end());
  return key;
}

std::optional<PrivateKey> read_binary_private_key(ByteView bytes) {
  if (bytes.size() < kMagic.size() || text_of(bytes.first(kMagic.size())) != kMagic) return std::nullopt;
  Wire w(bytes.subspan(kMagic.size()));
  ByteView cipher_name;
  ByteView kdf_name;
  ByteView kdf_options;
  std::uint32_t key_count = 0;
  ByteView public_blob;
  ByteView section;
  if (!w.string(cipher_name) || !w.string(kdf_name) || !w.string(kdf_options) || !w.u32(key_count) || key_count != 1 ||
      !w.string(public_blob) || !w.string(section)) {
    return std::nullopt;
  }
  const CipherEntry* cipher = nullptr;
  for (const auto& e : kCiphers) {
    if (e.name == text_of(cipher_name)) cipher = &e;
  }
  if (cipher == nullptr || !kdf_matches(text_of(kdf_name), kdf_options, cipher->cipher)) return std::nullopt;
  // AEAD ciphers store their tag after the section; nothing else may follow.
  if (w.remaining() != cipher->tag_size) return std::nullopt;

  auto public_key = read_binary_public_key(public_blob);
  if (!public_key) return std::nullopt;

  PrivateKey key;
  key.public_key = std::move(*public_key);
  key.cipher = cipher->cipher;
  if (cipher->cipher == Cipher::None) {
    if (!read_plain_section(section, key.kind, key.comment)) return std::nullopt;
  } else {
    if (section.empty() || section.size() % cipher->block_size != 0) return std::nullopt;
    key.kind = PrivateKind::Enciphered;
  }
  return key;
}

std::optional<PublicKey> read_public_key_line(std::string_view text) {
  while (!text.empty() && (is_line_space(text.back()) || text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  if (text.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;

  std::size_t pos = 0;
  while (pos < text.size() && !is_line_space(text[pos])) ++pos;
  const std::string_view identifier = text.substr(0, pos);
  if (pos == text.size() || !is_well_formed_identifier(identifier)) return std::nullopt;
  while (pos < text.size() && is_line_space(text[pos])) ++pos;
  const std::size_t b64_start = pos;
  while (pos < text.size() && !is_line_space(text[pos])) ++pos;
  const std::string_view b64 = text.substr(b64_start, pos - b64_start);
  while (pos < text.size() && is_line_space(text[pos])) ++pos;
  const std::string_view comment = text.substr(pos);

  const auto blob = common::base64_decode(b64, common::Base64Alphabet::Standard, common::Base64Padding::Optional);
  if (!blob) return std::nullopt;
  auto key = read_binary_public_key(*blob);
  if (!key || key->identifier != identifier) return std::nullopt;
  key->comment.assign(comment);
  return key;
}

}  // namespace quendrel::engine::extractors::openssh
