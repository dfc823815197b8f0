#pragma once
// A strict reader of the distinguished encoding rules of ITU-T X.690.
//
// Everything works on views into the caller's bytes; nothing is copied and
// nothing is allocated from a declared length. Every length is checked
// against the bytes that remain. Only what DER allows is accepted: definite
// lengths in their shortest form, tag numbers in their shortest form, the
// primitive or constructed form that each universal type requires, and, in
// the typed decoders, the canonical encodings of INTEGER, BOOLEAN, NULL,
// OBJECT IDENTIFIER, BIT STRING, the string types and the two time types.
// Constructed values nest at most kMaxDepth levels (the outermost one is
// level 1). Inputs longer than kMaxInputSize bytes are refused outright.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendrel::common {
class TextWriter;
}

namespace quendrel::engine::der {

using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t kMaxInputSize = 268'435'455;
inline constexpr std::size_t kMaxDepth = 50;
// Longest single OBJECT IDENTIFIER arc that decode_oid accepts, in contents
// octets (7,168 bits; real arcs take a few octets).
inline constexpr std::size_t kMaxOidArcOctets = 1024;

enum class ErrorKind : std::uint8_t {
  InputTooLarge,
  Truncated,       // the input ends inside an identifier or a length
  MissingElement,  // an element was required but the contents ended
  InvalidTag,      // end-of-contents (universal 0) where a value must be
  NonMinimalTag,
  TagNumberTooLarge,
  IndefiniteLength,
  NonMinimalLength,
  InvalidLength,  // the reserved length octet 0xFF
  LengthExceedsInput,
  WrongForm,  // primitive where constructed is required, or the reverse
  UnexpectedTag,
  TrailingData,
  TooDeep,
  InvalidInteger,
  InvalidBoolean,
  InvalidNull,
  InvalidObjectIdentifier,
  InvalidBitString,
  InvalidString,
  InvalidTime,
  SetOrder,          // SET OF elements out of canonical order
  InvalidStructure,  // a well-formed value that breaks the expected schema
};

std::string_view error_kind_name(ErrorKind kind);

struct Error {
  ErrorKind kind;
  std::size_t offset;  // from the start of the outermost input

  // Truncated { offset: 7 }
  std::string text() const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T> using Result = std::expected<T, Error>;

enum class TagClass : std::uint8_t { Universal = 0, Application = 1, ContextSpecific = 2, Private = 3 };

struct Tag {
  TagClass cls = TagClass::Universal;
  bool constructed = false;
  std::uint32_t number = 0;

  static constexpr Tag universal(std::uint32_t n, bool constructed = false) {
    return Tag{TagClass::Universal, constructed, n};
  }
  static constexpr Tag context(std::uint32_t n, bool constructed) {
    return Tag{TagClass::ContextSpecific, constructed, n};
  }
  friend constexpr bool operator==(const Tag&, const Tag&) = default;
};

namespace tags {
inline constexpr Tag kBoolean = Tag::universal(1);
inline constexpr Tag kInteger = Tag::universal(2);
inline constexpr Tag kBitString = Tag::universal(3);
inline constexpr Tag kOctetString = Tag::universal(4);
inline constexpr Tag kNull = Tag::universal(5);
inline constexpr Tag kObjectIdentifier = Tag::universal(6);
inline constexpr Tag kEnumerated = Tag::universal(10);
inline constexpr Tag kUtf8String = Tag::universal(12);
inline constexpr Tag kSequence = Tag::universal(16, true);
inline constexpr Tag kSet = Tag::universal(17, true);
inline constexpr Tag kPrintableString = Tag::universal(19);
inline constexpr Tag kT61String = Tag::universal(20);
inline constexpr Tag kIa5String = Tag::universal(22);
inline constexpr Tag kUtcTime = Tag::universal(23);
inline constexpr Tag kGeneralizedTime = Tag::universal(24);
inline constexpr Tag kBmpString = Tag::universal(30);
}  // namespace tags

class Reader;

// One encoded value: identifier, length and contents.
struct Tlv {
  Tag tag;
  ByteView encoding;               // the whole value as it stands in the input
  ByteView content;                // the contents octets
  std::size_t offset = 0;          // of the identifier octet, from the outermost input
  std::size_t content_offset = 0;  // of the first contents octet
  std::size_t depth = 0;           // constructed values that enclose this one

  // A reader over the contents of a constructed value, one level deeper.
  Result<Reader> open() const;
};

// A decoded INTEGER (or ENUMERATED): minimal two's complement contents.
struct Integer {
  ByteView content;

  bool is_negative() const { return (content[0] & 0x80) != 0; }
  bool is_zero() const { return content.size() == 1 && content[0] == 0; }
  // The value when it is non-negative and fits.
  std::optional<std::uint64_t> to_u64() const;
  std::optional<std::int64_t> to_i64() const;
  // The big-endian magnitude of a non-negative value without the sign
  // octet: {0x00} for zero, {0x80} for 128. nullopt for a negative value.
  std::optional<ByteView> unsigned_bytes() const;
};

// A decoded OBJECT IDENTIFIER; equality is that of the contents octets,
// which DER makes the same as equality of the arcs.
struct ObjectIdentifier {
  ByteView content;

  // Dotted decimal, exact for arcs of any size: "1.2.840.113549".
  std::string to_dotted() const;
  // The arcs, or nullopt when one does not fit in 64 bits.
  std::optional<std::vector<std::uint64_t>> arcs() const;
  bool has_arcs(std::span<const std::uint64_t> arcs) const;
  bool has_arcs(std::initializer_list<std::uint64_t> arcs) const {
    return has_arcs(std::span<const std::uint64_t>(arcs.begin(), arcs.size()));
  }
  friend bool operator==(const ObjectIdentifier& a, const ObjectIdentifier& b) {
    return std::equal(a.content.begin(), a.content.end(), b.content.begin(), b.content.end());
  }
};

// The contents octets of an OBJECT IDENTIFIER with these arcs; nullopt when
// there are fewer than two, the first is above 2, or the second is 40 or
// more under a first arc of 0 or 1.
std::optional<std::vector<std::uint8_t>> encode_oid(std::span<const std::uint64_t> arcs);

struct BitString {
  std::uint8_t unused_bits = 0;  // 0 to 7; the unused bits are zero
  ByteView bytes;
};

// A UTCTime or GeneralizedTime in its DER form (UTC, seconds present).
struct Time {
  bool generalized = false;
  std::uint16_t year = 0;  // four digits; a UTCTime's YY means 19YY from 50, else 20YY
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string_view fraction;  // GeneralizedTime digits after ".", no trailing zero

  std::int64_t unix_seconds() const;
};

// Decoders for one value, whatever its tag (so they serve implicitly tagged
// fields too); each requires the primitive form.
Result<Integer> decode_integer(const Tlv& tlv);
Result<bool> decode_boolean(const Tlv& tlv);
Result<void> decode_null(const Tlv& tlv);
Result<ObjectIdentifier> decode_oid(const Tlv& tlv);
Result<ByteView> decode_octet_string(const Tlv& tlv);
Result<BitString> decode_bit_string(const Tlv& tlv);
Result<std::string_view> decode_utf8_string(const Tlv& tlv);
Result<std::string_view> decode_printable_string(const Tlv& tlv);
Result<std::string_view> decode_ia5_string(const Tlv& tlv);
Result<Time> decode_utc_time(const Tlv& tlv);
Result<Time> decode_generalized_time(const Tlv& tlv);

// Reads consecutive values from a run of bytes: the whole input, or the
// contents of one constructed value.
class Reader {
 public:
  // The outermost input; refuses inputs over kMaxInputSize.
  static Result<Reader> open(ByteView data);

  bool at_end() const { return pos_ == data_.size(); }
  std::size_t remaining() const { return data_.size() - pos_; }
  std::size_t offset() const { return base_ + pos_; }
  std::size_t depth() const { return depth_; }

  // The tag of the next value; nullopt at the end or when it is malformed
  // (read_any then reports why).
  std::optional<Tag> peek_tag() const;

  Result<Tlv> read_any();
  Result<Tlv> read(Tag expected);
  // The next value when it has this tag; nothing when the contents end or
  // the next value has another tag.
  Result<std::optional<Tlv>> read_optional(Tag expected);

  Result<Reader> read_sequence();
  Result<Reader> read_set();
  Result<Reader> read_constructed(Tag expected);

  Result<Integer> read_integer();
  Result<bool> read_boolean();
  Result<void> read_null();
  Result<ObjectIdentifier> read_oid();
  Result<ByteView> read_octet_string();
  Result<BitString> read_bit_string();
  Result<std::string_view> read_utf8_string();
  Result<std::string_view> read_printable_string();
  Result<std::string_view> read_ia5_string();
  // A UTCTime or a GeneralizedTime, whichever comes.
  Result<Time> read_time();

  // Fails with TrailingData unless every value has been read.
  Result<void> finish() const;

 private:
  friend struct Tlv;
  Reader(ByteView data, std::size_t base, std::size_t depth) : data_(data), base_(base), depth_(depth) {}

  ByteView data_;
  std::size_t base_ = 0;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
};

// Exactly one value making up the whole input, with nothing after it.
Result<Tlv> read_single(ByteView data);

// X.690 order of SET OF elements: their encodings compared as octet strings,
// the shorter one padded with zero octets at its end. Negative, zero or
// positive like memcmp.
int compare_set_of_encodings(ByteView a, ByteView b);
// The elements of a SET OF value in input order; fails with SetOrder when
// they are not in ascending order. Equal elements are kept, each one.
Result<std::vector<Tlv>> set_of_elements(const Tlv& set);
// The elements of a SET OF value in canonical order, whatever their order
// in the input (stable, so equal elements keep their input order).
Result<std::vector<Tlv>> set_of_elements_sorted(const Tlv& set);

// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER,
//                                    parameters ANY OPTIONAL }
// as views into the input; the parameters are read for form only.
struct AlgorithmIdentifier {
  ObjectIdentifier algorithm;
  std::optional<Tlv> parameters;
};
Result<AlgorithmIdentifier> read_algorithm_identifier(Reader& r);

// The bytes are one DER value, every constructed value's contents in turn
// are DER values, constructed values nest at most kMaxDepth levels, and no
// byte follows. Contents of primitive values are not interpreted.
bool check_is_complete_der(ByteView bytes);

// Whole-input structural checks of the two key containers: a PKCS#8
// PrivateKeyInfo / OneAsymmetricKey (RFC 5208, RFC 5958: version 0 or 1,
// AlgorithmIdentifier, OCTET STRING, optional [0] attributes, optional [1]
// public key) and a SubjectPublicKeyInfo (RFC 5280).
bool is_pkcs8_private_key_info(ByteView bytes);
bool is_subject_public_key_info(ByteView bytes);
// The same for bytes already known to be complete DER (check_is_complete_der
// answered true, as for a content item): only the container's own fields are
// read, and the values inside are not walked again.
bool complete_der_is_pkcs8_private_key_info(ByteView complete);
bool complete_der_is_subject_public_key_info(ByteView complete);

// ---------------------------------------------------------------- shapes
//
// Cheap tests of a value's outer shape, so that a costly decoder is not
// called on a value it could never accept. A shape lists the values directly
// inside one constructed value, in order: the tag each must have (a time
// field takes either time type), whether it may be left out, and the shape
// of its own contents. A closed shape admits nothing after its last field.
//
// `may_have_shape` looks at the first value of `bytes` only, as a decoder
// reading one value from the start does. It answers false only when the
// strict reader has read every value the test needs and they break the
// shape: the outer value or a required field of another tag, a required
// field missing, or a value after the last field of a closed shape.
// Whatever the reader cannot read (BER, a damaged length, too deep) counts
// as a possible fit, so a decoder that reads more than DER still decides.
struct Shape;
struct ShapeField {
  Tag tag;
  bool optional = false;
  bool any_time = false;            // UTCTime or GeneralizedTime, whatever `tag` says
  const Shape* contents = nullptr;  // checked when the field is present
};
struct Shape {
  std::span<const ShapeField> fields;
  bool closed = false;
};
bool may_have_shape(ByteView bytes, Tag outer, const Shape& shape);

// The outer shapes of the structures OpenSSL's decoders read, as those
// decoders require them: each false means the decoder must fail.
namespace shapes {
// Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL,
//   serialNumber INTEGER, signature, issuer, validity, subject,
//   subjectPublicKeyInfo (SEQUENCEs), ... }, signatureAlgorithm SEQUENCE,
//   signature BIT STRING }   (RFC 5280)
bool may_be_certificate(ByteView bytes);
// CertificateList: the same outer three, tbsCertList { version INTEGER
// OPTIONAL, signature SEQUENCE, issuer SEQUENCE, thisUpdate Time, ... }
bool may_be_certificate_list(ByteView bytes);
// CertificationRequest (RFC 2986): the same outer three,
// certificationRequestInfo { version INTEGER, subject SEQUENCE,
// subjectPKInfo SEQUENCE, ... }
bool may_be_certification_request(ByteView bytes);
// SubjectPublicKeyInfo ::= SEQUENCE { algorithm SEQUENCE { OBJECT IDENTIFIER, ... },
//   subjectPublicKey BIT STRING }
bool may_be_subject_public_key_info(ByteView bytes);
// RSAPrivateKey (RFC 8017): nine INTEGERs first.
bool may_be_rsa_private_key(ByteView bytes);
// ECPrivateKey (RFC 5915): version INTEGER, privateKey OCTET STRING first.
bool may_be_ec_private_key(ByteView bytes);
// DHParameter (PKCS #3): prime INTEGER, base INTEGER first.
bool may_be_dh_parameters(ByteView bytes);
}  // namespace shapes

}  // namespace quendrel::engine::der
