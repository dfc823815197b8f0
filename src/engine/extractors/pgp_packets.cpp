#include "engine/extractors/pgp_packets.hpp"

#include <array>
#include <optional>

namespace quendrel::engine::extractors::openpgp {
namespace {

// Packet tags.
enum Tag : std::uint8_t {
  kPkesk = 1,
  kSignature = 2,
  kSkesk = 3,
  kOnePass = 4,
  kSecretKey = 5,
  kPublicKey = 6,
  kSecretSubkey = 7,
  kCompressed = 8,
  kSed = 9,
  kMarker = 10,
  kLiteral = 11,
  kTrust = 12,
  kUserId = 13,
  kPublicSubkey = 14,
  kUserAttribute = 17,
  kSeipd = 18,
  kAead = 20,
  kPadding = 21,
};

// Only data packets may have partial or indeterminate lengths.
bool is_data_packet(std::uint8_t tag) {
  return tag == kCompressed || tag == kSed || tag == kLiteral || tag == kSeipd || tag == kAead;
}

bool known_hash(std::uint8_t h) { return (h >= 1 && h <= 3) || (h >= 8 && h <= 12) || h == 14; }

// Block size of a symmetric cipher, 0 when unknown.
std::size_t cipher_block(std::uint8_t c) {
  if (c >= 1 && c <= 4) return 8;    // IDEA, TripleDES, CAST5, Blowfish
  if (c >= 7 && c <= 13) return 16;  // AES, Twofish, Camellia
  return 0;
}

// Nonce size of an AEAD mode, 0 when unknown.
std::size_t aead_nonce(std::uint8_t a) {
  switch (a) {
    case 1: return 16;  // EAX
    case 2: return 15;  // OCB
    case 3: return 12;  // GCM
    default: return 0;
  }
}

bool known_signature_type(std::uint8_t t) {
  switch (t) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x18:
    case 0x19:
    case 0x1F:
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x40:
    case 0x50: return true;
    default: return false;
  }
}

// The salt a v6 signature carries for its hash.
std::size_t v6_salt_size(std::uint8_t hash) {
  switch (hash) {
    case 8:
    case 11:
    case 12: return 16;  // SHA2-256, SHA2-224, SHA3-256
    case 9: return 24;   // SHA2-384
    case 10:
    case 14: return 32;  // SHA2-512, SHA3-512
    default: return 0;
  }
}

// Reads fields of one packet body. Failure is sticky: after the first read
// past the end every later read yields zeros, and ok() stays false.
class Cursor {
 public:
  explicit Cursor(ByteView b) : b_(b) {}

  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && pos_ == b_.size(); }
  std::size_t remaining() const { return ok_ ? b_.size() - pos_ : 0; }
  void fail() { ok_ = false; }

  std::uint8_t u8() {
    if (!need(1)) return 0;
    return b_[pos_++];
  }
  std::uint32_t u16() {
    const std::uint32_t hi = u8();
    return (hi << 8) | u8();
  }
  std::uint32_t u32() {
    const std::uint32_t hi = u16();
    return (hi << 16) | u16();
  }
  ByteView take(std::size_t n) {
    if (!need(n)) return {};
    const ByteView out = b_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  ByteView rest() { return take(remaining()); }
  // A multiprecision integer: a bit count, then that many bits in whole
  // octets.
  ByteView mpi() {
    const std::uint32_t bits = u16();
    return take((std::size_t{bits} + 7) / 8);
  }
  void mpis(int n) {
    for (int i = 0; i < n; ++i) mpi();
  }

 private:
  bool need(std::size_t n) {
    if (!ok_ || n > b_.size() - pos_) ok_ = false;
    return ok_;
  }

  ByteView b_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// ------------------------------------------------------------- packet bodies

// A curve OID: a length octet (0 and 0xFF are reserved) and that many octets.
void curve_oid(Cursor& c) {
  const std::uint8_t n = c.u8();
  if (n == 0 || n == 0xFF) c.fail();
  c.take(n);
}

void public_material(Cursor& c, std::uint8_t algo) {
  switch (algo) {
    case 1:
    case 2:
    case 3: c.mpis(2); return;  // RSA: n, e
    case 16:
    case 20: c.mpis(3); return;  // Elgamal: p, g, y
    case 17: c.mpis(4); return;  // DSA: p, q, g, y
    case 18: {                   // ECDH: curve, point, KDF
      curve_oid(c);
      c.mpi();
      const std::uint8_t n = c.u8();
      if (n < 3 || c.u8() != 1 || !known_hash(c.u8()) || cipher_block(c.u8()) == 0) c.fail();
      c.take(n - 3u);
      return;
    }
    case 19:
    case 22:
      curve_oid(c);
      c.mpi();
      return;                     // ECDSA, EdDSA
    case 25: c.take(32); return;  // X25519
    case 26: c.take(56); return;  // X448
    case 27: c.take(32); return;  // Ed25519
    case 28: c.take(57); return;  // Ed448
    default: c.fail(); return;
  }
}

void secret_material(Cursor& c, std::uint8_t algo) {
  switch (algo) {
    case 1:
    case 2:
    case 3: c.mpis(4); return;  // RSA: d, p, q, u
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 22: c.mpi(); return;
    case 25: c.take(32); return;
    case 26: c.take(56); return;
    case 27: c.take(32); return;
    case 28: c.take(57); return;
    default: c.fail(); return;
  }
}

enum class S2k { Plain, GnuDummy, GnuCard };

// A string-to-key specifier.
S2k s2k(Cursor& c) {
  switch (c.u8()) {
    case 0:  // simple
      if (!known_hash(c.u8())) c.fail();
      return S2k::Plain;
    case 1:  // salted
      if (!known_hash(c.u8())) c.fail();
      c.take(8);
      return S2k::Plain;
    case 3:  // iterated and salted
      if (!known_hash(c.u8())) c.fail();
      c.take(8);
      c.u8();
      return S2k::Plain;
    case 4:  // Argon2: salt, passes, parallelism, memory exponent
      c.take(16);
      c.take(3);
      return S2k::Plain;
    case 101: {  // GnuPG extension: no secret here, or on a card
      c.u8();
      const ByteView gnu = c.take(3);
      if (c.ok() && !(gnu[0] == 'G' && gnu[1] == 'N' && gnu[2] == 'U')) c.fail();
      switch (c.u8()) {
        case 1: return S2k::GnuDummy;
        case 2: return S2k::GnuCard;
        default: c.fail(); return S2k::Plain;
      }
    }
    default: c.fail(); return S2k::Plain;
  }
}

// What follows the S2K of a protected secret key: an IV or nonce, then the
// encrypted material; or, for the GnuPG stubs, nothing or a card serial.
void protected_tail(Cursor& c, S2k kind, std::size_t iv_size) {
  if (kind == S2k::GnuDummy) return;
  if (kind == S2k::GnuCard) {
    const std::uint8_t n = c.u8();
    if (n > 16) c.fail();
    c.take(n);
    c.rest();
    return;
  }
  c.take(iv_size);
  if (c.remaining() == 0) c.fail();
  c.rest();
}

void secret_part(Cursor& c, std::uint8_t version, std::uint8_t algo) {
  const std::uint8_t usage = c.u8();
  if (!c.ok()) return;
  if (usage == 0) {
    // In the clear. v3 and v4 keys end in the 16-bit sum of the material's
    // octets; a wrong sum means this is not a key.
    Cursor probe = c;
    secret_material(probe, algo);
    if (!probe.ok()) return c.fail();
    const ByteView material = c.take(c.remaining() - probe.remaining());
    if (version == 6) return;
    std::uint32_t sum = 0;
    for (std::uint8_t b : material) sum = (sum + b) & 0xFFFF;
    if (c.u16() != sum) c.fail();
    return;
  }
  if (usage == 253 || usage == 254 || (usage == 255 && version != 6)) {
    // v6 keys count the fields up to the IV; the count must be right.
    Cursor fields = c;
    if (version == 6) fields = Cursor(c.take(c.u8()));
    const std::uint8_t cipher = fields.u8();
    const std::size_t block = cipher_block(cipher);
    std::size_t iv = block;
    if (usage == 253) iv = aead_nonce(fields.u8());
    if (version == 6) {
      Cursor spec(fields.take(fields.u8()));
      const S2k kind = s2k(spec);
      if (!spec.at_end() || !fields.at_end()) return c.fail();
      if (block == 0 || iv == 0) return c.fail();
      protected_tail(c, kind, iv);
      return;
    }
    const S2k kind = s2k(fields);
    if (!fields.ok() || block == 0 || iv == 0) return c.fail();
    c = fields;
    protected_tail(c, kind, iv);
    return;
  }
  // Older keys put a cipher in place of the usage octet.
  const std::size_t block = version == 6 ? 0 : cipher_block(usage);
  if (block == 0) return c.fail();
  protected_tail(c, S2k::Plain, block);
}

// A primary key or subkey packet; yields its version.
std::optional<std::uint8_t> key_packet(ByteView body, bool secret) {
  Cursor c(body);
  const std::uint8_t version = c.u8();
  std::uint8_t algo = 0;
  switch (version) {
    case 2:
    case 3:
      c.u32();  // creation time
      c.u16();  // validity in days
      algo = c.u8();
      if (algo < 1 || algo > 3) return std::nullopt;  // these versions are RSA only
      public_material(c, algo);
      break;
    case 4:
      c.u32();
      algo = c.u8();
      public_material(c, algo);
      break;
    case 6: {
      c.u32();
      algo = c.u8();
      Cursor material(c.take(c.u32()));
      public_material(material, algo);
      if (!material.at_end()) return std::nullopt;
      break;
    }
    default: return std::nullopt;
  }
  if (secret) secret_part(c, version, algo);
  if (!c.at_end()) return std::nullopt;
  return version;
}

// A signature subpacket area: each subpacket has a length of at least one
// (its type octet) that fits the area.
void subpackets(Cursor& c, ByteView area) {
  Cursor s(area);
  while (s.ok() && !s.at_end()) {
    const std::uint8_t o = s.u8();
    std::size_t n = o;
    if (o >= 192 && o < 255) n = ((std::size_t{o} - 192) << 8) + s.u8() + 192;
    if (o == 255) n = s.u32();
    if (n == 0) s.fail();
    s.take(n);
  }
  if (!s.ok()) c.fail();
}

bool signing_algo(std::uint8_t a) {
  return a == 1 || a == 3 || a == 17 || a == 19 || a == 20 || a == 22 || a == 27 || a == 28;
}

void signature_material(Cursor& c, std::uint8_t algo) {
  switch (algo) {
    case 1:
    case 3: c.mpi(); return;
    case 17:
    case 19:
    case 20:
    case 22: c.mpis(2); return;
    case 27: c.take(64); return;
    case 28: c.take(114); return;
    default: c.fail(); return;
  }
}

bool signature_packet(ByteView body) {
  Cursor c(body);
  const std::uint8_t version = c.u8();
  if (version == 3) {
    if (c.u8() != 5) return false;  // length of the hashed fields
    if (!known_signature_type(c.u8())) return false;
    c.u32();    // creation time
    c.take(8);  // signer's key ID
    const std::uint8_t algo = c.u8();
    if (!signing_algo(algo) || !known_hash(c.u8())) return false;
    c.u16();  // left 16 bits of the hash
    signature_material(c, algo);
    return c.at_end();
  }
  if (version != 4 && version != 6) return false;
  if (!known_signature_type(c.u8())) return false;
  const std::uint8_t algo = c.u8();
  const std::uint8_t hash = c.u8();
  if (!signing_algo(algo) || !known_hash(hash)) return false;
  const bool v6 = version == 6;
  subpackets(c, c.take(v6 ? c.u32() : c.u16()));  // hashed
  subpackets(c, c.take(v6 ? c.u32() : c.u16()));  // unhashed
  c.u16();
  if (v6) {
    const std::uint8_t salt = c.u8();
    if (!c.ok() || salt == 0 || salt != v6_salt_size(hash)) return false;
    c.take(salt);
  }
  signature_material(c, algo);
  return c.at_end();
}

bool one_pass_packet(ByteView body) {
  Cursor c(body);
  const std::uint8_t version = c.u8();
  if (version != 3 && version != 6) return false;
  if (!known_signature_type(c.u8())) return false;
  const std::uint8_t hash = c.u8();
  if (!known_hash(hash) || !signing_algo(c.u8())) return false;
  if (version == 3) {
    c.take(8);  // key ID
  } else {
    const std::uint8_t salt = c.u8();
    if (!c.ok() || salt == 0 || salt != v6_salt_size(hash)) return false;
    c.take(salt);
    c.take(32);  // fingerprint
  }
  if (c.u8() > 1) return false;  // the nesting flag
  return c.at_end();
}

bool pkesk_packet(ByteView body) {
  Cursor c(body);
  const std::uint8_t version = c.u8();
  if (version == 3) {
    c.take(8);  // key ID
  } else if (version == 6) {
    // The recipient: nothing (anonymous), or a key version and fingerprint.
    const std::uint8_t n = c.u8();
    const ByteView key = c.take(n);
    if (!c.ok()) return false;
    if (n != 0 && !((key[0] == 4 && n == 21) || (key[0] == 6 && n == 33))) return false;
  } else {
    return false;
  }
  const std::uint8_t algo = c.u8();
  switch (algo) {
    case 1:
    case 2: c.mpi(); break;     // RSA
    case 16: c.mpis(2); break;  // Elgamal
    case 18:                    // ECDH: a point, then a counted wrapped key
    case 25:                    // X25519 and X448: the same with a native point
    case 26: {
      if (algo == 18) c.mpi();
      if (algo != 18) c.take(algo == 25 ? 32 : 56);
      const std::uint8_t n = c.u8();
      if (n == 0) return false;
      c.take(n);
      break;
    }
    default: return false;
  }
  return c.at_end();
}

bool skesk_packet(ByteView body) {
  Cursor c(body);
  const std::uint8_t version = c.u8();
  if (version == 4) {
    if (cipher_block(c.u8()) == 0) return false;
    if (s2k(c) != S2k::Plain) return false;
    c.rest();  // an optional encrypted session key
    return c.ok();
  }
  if (version == 5 || version == 6) {
    Cursor fields = c;
    if (version == 6) fields = Cursor(c.take(c.u8()));
    if (cipher_block(fields.u8()) == 0) return false;
    const std::size_t nonce = aead_nonce(fields.u8());
    if (nonce == 0) return false;
    S2k kind = S2k::Plain;
    if (version == 6) {
      Cursor spec(fields.take(fields.u8()));
      kind = s2k(spec);
      if (!spec.at_end() || !fields.at_end()) return false;
    } else {
      kind = s2k(fields);
      if (!fields.ok()) return false;
      c = fields;
    }
    if (kind != S2k::Plain) return false;
    c.take(nonce);
    return c.ok() && c.remaining() >= 16;  // encrypted key and tag
  }
  return false;
}

// The data packets are checked on their first bytes: for a body in partial
// lengths `head` is the first chunk (at least 512 octets), otherwise the
// whole body.
bool literal_packet(ByteView head) {
  Cursor c(head);
  switch (c.u8()) {
    case 'b':
    case 't':
    case 'u':
    case 'l':
    case '1':
    case 'm': break;
    default: return false;
  }
  c.take(c.u8());  // file name
  c.u32();         // date
  return c.ok();
}

// The first block header of a deflate stream (RFC 1951), as far as it can
// be checked without inflating: a stored block's length and its complement
// agree; a dynamic block's counts are in range and its code-length code is
// a complete prefix code. Fixed-code blocks pass.
bool deflate_start(ByteView d) {
  std::size_t bit = 0;
  auto bits = [&](int n) -> std::optional<std::uint32_t> {
    if (bit + static_cast<std::size_t>(n) > d.size() * 8) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) v |= ((std::uint32_t{d[bit / 8]} >> (bit % 8)) & 1u) << i;
    return v;
  };
  const auto header = bits(3);
  if (!header) return false;
  switch (*header >> 1) {
    case 0: {
      const std::size_t at = (bit + 7) / 8;
      if (d.size() < at + 4) return false;
      const std::uint32_t len = d[at] | (std::uint32_t{d[at + 1]} << 8);
      const std::uint32_t nlen = d[at + 2] | (std::uint32_t{d[at + 3]} << 8);
      return (len ^ 0xFFFF) == nlen;
    }
    case 1: return true;
    case 2: {
      const auto hlit = bits(5), hdist = bits(5), hclen = bits(4);
      if (!hlit || !hdist || !hclen || *hlit > 29 || *hdist > 29) return false;
      std::uint32_t kraft = 0;  // in units of 2^-7
      for (std::uint32_t i = 0; i < *hclen + 4; ++i) {
        const auto len = bits(3);
        if (!len) return false;
        if (*len != 0) kraft += 1u << (7 - *len);
      }
      return kraft == 128;
    }
    default: return false;
  }
}

Read<MessageKind> nested_message(ByteView bytes, std::size_t depth);

bool compressed_packet(ByteView head, bool chunked, std::size_t depth) {
  Cursor c(head);
  switch (c.u8()) {
    case 0:  // stored: the body is a message in turn
      if (chunked) return head.size() > 1 && (head[1] & 0x80) != 0;
      return c.ok() && nested_message(c.rest(), depth + 1).has_value();
    case 1:  // raw deflate
      return c.ok() && deflate_start(c.rest());
    case 2: {  // zlib: deflate, a window of at most 32 KiB, no preset dictionary
      const std::uint8_t cmf = c.u8();
      const std::uint8_t flg = c.u8();
      return c.ok() && (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((std::uint32_t{cmf} << 8) | flg) % 31 == 0 &&
             (flg & 0x20) == 0 && deflate_start(c.rest());
    }
    case 3: {  // bzip2: "BZh", a block size digit, and the block magic
      const ByteView m = c.take(10);
      return c.ok() && m[0] == 'B' && m[1] == 'Z' && m[2] == 'h' && m[3] >= '1' && m[3] <= '9' &&
             ((m[4] == 0x31 && m[5] == 0x41 && m[6] == 0x59 && m[7] == 0x26 && m[8] == 0x53 && m[9] == 0x59) ||
              (m[4] == 0x17 && m[5] == 0x72 && m[6] == 0x45 && m[7] == 0x38 && m[8] == 0x50 && m[9] == 0x90));
    }
    default: return false;
  }
}

bool encrypted_data_packet(std::uint8_t tag, ByteView head) {
  Cursor c(head);
  if (tag == kSed) return head.size() >= 10;  // IV, its repeated check octets, data
  const std::uint8_t version = c.u8();
  if (tag == kSeipd && version == 1) return c.remaining() > 0;
  if (tag == kSeipd && version == 2) {
    if (cipher_block(c.u8()) == 0 || aead_nonce(c.u8()) == 0 || c.u8() > 16) return false;
    c.take(32);  // salt
    return c.ok() && c.remaining() >= 16;
  }
  if (tag == kAead && version == 1) {
    if (cipher_block(c.u8()) == 0) return false;
    const std::size_t nonce = aead_nonce(c.u8());
    if (nonce == 0 || c.u8() > 56) return false;
    c.take(nonce);
    return c.ok() && c.remaining() >= 16;
  }
  return false;
}

// ------------------------------------------------------------------ packets

struct Packet {
  std::uint8_t tag = 0;
  std::size_t offset = 0;  // of its header
  ByteView body;           // the whole body, or its first chunk
  bool chunked = false;    // the body comes in partial lengths
};

ReadError error_at(std::size_t offset, std::string_view reason) { return ReadError{offset, reason}; }

// Splits the input into packets, one lookahead at a time. Packets of the
// tags in `skip` (markers, padding, keyring trust) are read and passed over.
class PacketReader {
 public:
  PacketReader(ByteView data, std::initializer_list<std::uint8_t> skip) : data_(data) {
    for (std::uint8_t t : skip) skip_[t] = true;
  }

  // The next packet, or nullopt at the end of the input.
  Read<std::optional<Packet>> peek() {
    if (!peeked_) peeked_ = read_next();
    return *peeked_;
  }
  void consume() { peeked_.reset(); }

 private:
  Read<std::optional<Packet>> read_next() {
    for (;;) {
      if (pos_ == data_.size()) return std::optional<Packet>{};
      auto p = read_one();
      if (!p) return std::unexpected(p.error());
      if (!skip_[p->tag]) return std::optional<Packet>{*p};
      if (p->tag == kMarker && !(p->body.size() == 3 && p->body[0] == 'P' && p->body[1] == 'G' && p->body[2] == 'P'))
        return std::unexpected(error_at(p->offset, "malformed marker packet"));
    }
  }

  std::size_t left() const { return data_.size() - pos_; }

  // A big-endian length of `n` octets at pos_, advancing past it.
  std::optional<std::size_t> length_octets(std::size_t n) {
    if (n > left()) return std::nullopt;
    std::size_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | data_[pos_ + i];
    pos_ += n;
    return v;
  }

  // A body of `n` octets at pos_, advancing past it.
  std::optional<ByteView> body_of(std::size_t n) {
    if (n > left()) return std::nullopt;
    const ByteView b = data_.subspan(pos_, n);
    pos_ += n;
    return b;
  }

  Read<Packet> read_one() {
    Packet p;
    p.offset = pos_;
    const std::uint8_t first = data_[pos_++];
    if ((first & 0x80) == 0) return std::unexpected(error_at(p.offset, "not a packet header"));
    std::optional<ByteView> body;
    if (first & 0x40) {
      p.tag = first & 0x3F;
      if (p.tag == 0) return std::unexpected(error_at(p.offset, "reserved packet tag"));
      if (left() == 0) return std::unexpected(error_at(p.offset, "packet header cut short"));
      const std::uint8_t o = data_[pos_++];
      if (o < 192) {
        body = body_of(o);
      } else if (o < 224) {
        if (const auto second = length_octets(1)) body = body_of(((std::size_t{o} - 192) << 8) + *second + 192);
      } else if (o == 255) {
        if (const auto n = length_octets(4)) body = body_of(*n);
      } else {
        // Partial lengths: a chain of power-of-two chunks ended by a
        // definite length. The first chunk holds at least 512 octets.
        if (!is_data_packet(p.tag)) return std::unexpected(error_at(p.offset, "partial length on a non-data packet"));
        const std::size_t chunk = std::size_t{1} << (o & 0x1F);
        if (chunk < 512) return std::unexpected(error_at(p.offset, "first partial length below 512"));
        body = body_of(chunk);
        if (!body) return std::unexpected(error_at(p.offset, "packet body overruns the input"));
        p.chunked = true;
        for (;;) {
          if (left() == 0) return std::unexpected(error_at(p.offset, "partial body ends without a final length"));
          const std::uint8_t n = data_[pos_++];
          std::optional<ByteView> part;
          if (n < 192) {
            part = body_of(n);
          } else if (n < 224) {
            if (const auto second = length_octets(1)) part = body_of(((std::size_t{n} - 192) << 8) + *second + 192);
          } else if (n == 255) {
            if (const auto len = length_octets(4)) part = body_of(*len);
          } else {
            part = body_of(std::size_t{1} << (n & 0x1F));
            if (!part) return std::unexpected(error_at(p.offset, "packet body overruns the input"));
            continue;
          }
          if (!part) return std::unexpected(error_at(p.offset, "packet body overruns the input"));
          break;
        }
      }
    } else {
      p.tag = (first >> 2) & 0x0F;
      if (p.tag == 0) return std::unexpected(error_at(p.offset, "reserved packet tag"));
      switch (first & 3) {
        case 0:
          if (const auto n = length_octets(1)) body = body_of(*n);
          break;
        case 1:
          if (const auto n = length_octets(2)) body = body_of(*n);
          break;
        case 2:
          if (const auto n = length_octets(4)) body = body_of(*n);
          break;
        default:
          // Indeterminate: the body runs to the end of the input.
          if (!is_data_packet(p.tag))
            return std::unexpected(error_at(p.offset, "indeterminate length on a non-data packet"));
          body = body_of(left());
          break;
      }
    }
    if (!body) return std::unexpected(error_at(p.offset, "packet body overruns the input"));
    p.body = *body;
    return p;
  }

  ByteView data_;
  std::size_t pos_ = 0;
  std::array<bool, 64> skip_{};
  std::optional<Read<std::optional<Packet>>> peeked_;
};

// ------------------------------------------------------------------ grammar

// Passes over the signatures that follow a key or user ID; how many.
Read<std::size_t> signatures(PacketReader& r) {
  std::size_t n = 0;
  for (;;) {
    auto p = r.peek();
    if (!p) return std::unexpected(p.error());
    if (!*p || (*p)->tag != kSignature) return n;
    if (!signature_packet((*p)->body)) return std::unexpected(error_at((*p)->offset, "malformed signature packet"));
    r.consume();
    ++n;
  }
}

Read<std::size_t> read_keys(ByteView bytes, bool secret) {
  const std::uint8_t primary = secret ? kSecretKey : kPublicKey;
  const std::uint8_t subkey = secret ? kSecretSubkey : kPublicSubkey;
  PacketReader r(bytes, {kTrust, kPadding});
  std::size_t keys = 0;
  for (;;) {
    auto p = r.peek();
    if (!p) return std::unexpected(p.error());
    if (!*p) {
      if (keys == 0) return std::unexpected(error_at(0, "no packets"));
      return keys;
    }
    if ((*p)->tag != primary) return std::unexpected(error_at((*p)->offset, "expected a primary key packet"));
    const auto version = key_packet((*p)->body, secret);
    if (!version) return std::unexpected(error_at((*p)->offset, "malformed key packet"));
    r.consume();
    if (auto s = signatures(r); !s) return std::unexpected(s.error());

    // User IDs and user attributes, freely mixed, each with its signatures.
    std::size_t user_ids = 0;
    for (;;) {
      p = r.peek();
      if (!p) return std::unexpected(p.error());
      if (!*p || ((*p)->tag != kUserId && (*p)->tag != kUserAttribute)) break;
      if ((*p)->tag == kUserId) ++user_ids;
      if ((*p)->tag == kUserAttribute) {
        Cursor c((*p)->body);
        subpackets(c, (*p)->body);
        if (!c.ok() || (*p)->body.empty())
          return std::unexpected(error_at((*p)->offset, "malformed user attribute packet"));
      }
      r.consume();
      if (auto s = signatures(r); !s) return std::unexpected(s.error());
    }
    // Only v6 keys may go without a user ID.
    if (user_ids == 0 && *version != 6) return std::unexpected(error_at(0, "key without a user ID"));

    // Subkeys, each bound by at least one signature.
    for (;;) {
      p = r.peek();
      if (!p) return std::unexpected(p.error());
      if (!*p || (*p)->tag != subkey) break;
      if (!key_packet((*p)->body, secret)) return std::unexpected(error_at((*p)->offset, "malformed subkey packet"));
      const std::size_t at = (*p)->offset;
      r.consume();
      auto s = signatures(r);
      if (!s) return std::unexpected(s.error());
      if (*s == 0) return std::unexpected(error_at(at, "subkey without a binding signature"));
    }
    ++keys;
  }
}

bool session_key_packet(const Packet& p) {
  if (p.tag == kSkesk) return skesk_packet(p.body);
  return pkesk_packet(p.body);
}

Read<MessageKind> message(PacketReader& r, std::size_t depth) {
  auto p = r.peek();
  if (!p) return std::unexpected(p.error());
  if (!*p) return std::unexpected(error_at(0, "message ends early"));
  const Packet packet = **p;
  if (depth > kMaxNesting) return std::unexpected(error_at(packet.offset, "messages nested too deeply"));
  switch (packet.tag) {
    case kLiteral:
      if (!literal_packet(packet.body))
        return std::unexpected(error_at(packet.offset, "malformed literal data packet"));
      r.consume();
      return MessageKind::Literal;
    case kCompressed:
      if (!compressed_packet(packet.body, packet.chunked, depth))
        return std::unexpected(error_at(packet.offset, "malformed compressed data packet"));
      r.consume();
      return MessageKind::Compressed;
    case kPkesk:
    case kSkesk: {
      // One or more session-key packets, then the encrypted data.
      for (;;) {
        p = r.peek();
        if (!p) return std::unexpected(p.error());
        if (!*p) return std::unexpected(error_at(packet.offset, "session keys without encrypted data"));
        if ((*p)->tag != kPkesk && (*p)->tag != kSkesk) break;
        if (!session_key_packet(**p)) return std::unexpected(error_at((*p)->offset, "malformed session key packet"));
        r.consume();
      }
      const Packet data = **p;
      if ((data.tag != kSed && data.tag != kSeipd && data.tag != kAead) || !encrypted_data_packet(data.tag, data.body))
        return std::unexpected(error_at(data.offset, "session keys without encrypted data"));
      r.consume();
      return MessageKind::Encrypted;
    }
    case kSignature: {
      if (!signature_packet(packet.body)) return std::unexpected(error_at(packet.offset, "malformed signature packet"));
      r.consume();
      if (auto inner = message(r, depth + 1); !inner) return inner;
      return MessageKind::Signed;
    }
    case kOnePass: {
      if (!one_pass_packet(packet.body))
        return std::unexpected(error_at(packet.offset, "malformed one-pass signature packet"));
      r.consume();
      if (auto inner = message(r, depth + 1); !inner) return inner;
      p = r.peek();
      if (!p) return std::unexpected(p.error());
      if (!*p || (*p)->tag != kSignature || !signature_packet((*p)->body))
        return std::unexpected(error_at(packet.offset, "one-pass signature without its signature"));
      r.consume();
      return MessageKind::Signed;
    }
    case kSed:
    case kSeipd:
    case kAead: return std::unexpected(error_at(packet.offset, "encrypted data without a session key packet"));
    default: return std::unexpected(error_at(packet.offset, "not a message packet"));
  }
}

Read<MessageKind> nested_message(ByteView bytes, std::size_t depth) {
  PacketReader r(bytes, {kMarker, kPadding});
  auto kind = message(r, depth);
  if (!kind) return kind;
  auto p = r.peek();
  if (!p) return std::unexpected(p.error());
  if (*p) return std::unexpected(error_at((*p)->offset, "packets after the message"));
  return kind;
}

}  // namespace

Read<std::size_t> read_transferable_public_keys(ByteView bytes) { return read_keys(bytes, false); }

Read<std::size_t> read_transferable_secret_keys(ByteView bytes) { return read_keys(bytes, true); }

Read<MessageKind> read_message(ByteView bytes) { return nested_message(bytes, 1); }

Read<std::size_t> read_signatures(ByteView bytes) {
  PacketReader r(bytes, {kPadding});
  auto n = signatures(r);
  if (!n) return n;
  auto p = r.peek();
  if (!p) return std::unexpected(p.error());
  if (*p) return std::unexpected(error_at((*p)->offset, "not a signature packet"));
  if (*n == 0) return std::unexpected(error_at(0, "no packets"));
  return n;
}

}  // namespace quendrel::engine::extractors::openpgp
