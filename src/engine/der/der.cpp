/*
 * A strict DER reader. Reader walks a byte span one TLV at a time and checks identifier and length
 * octets against DER's shortest-form rules and the fixed forms of universal types. read,
 * read_optional and read_time work on a copy of the reader and copy it back only when they
 * succeed. Tlv::open descends into constructed content, counting depth against kMaxDepth and
 * passing content_offset as the child's base, so every error offset is absolute in the original
 * input. The decode_* functions then check the content of each primitive type and return views
 * into the input, so results live only as long as that buffer. The SET OF helpers either check DER
 * ordering or impose it by comparing whole encodings.
 */
#include "engine/der/der.hpp"

#include "common/render.hpp"
#include "common/utf8.hpp"

namespace quendrel::engine::der {
namespace {

Error err(ErrorKind kind, std::size_t offset) { return Error{kind, offset}; }

// Universal types that DER fixes to one form. Others (reserved or unknown
// numbers) may take either.
enum class Form { Primitive, Constructed, Either };

// Number 0 never gets here, because read_any rejects it first. As an example, 0x30 (SEQUENCE,
// constructed) passes, while 0x10 (SEQUENCE, primitive) gives WrongForm.
Form required_form(std::uint32_t number) {
  switch (number) {
    case 8:   // EXTERNAL
    case 11:  // EMBEDDED PDV
    case 16:  // SEQUENCE
    case 17:  // SET
      return Form::Constructed;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 10:
    case 12:
    case 13:
    case 14: return Form::Primitive;
    default:
      // The string types (18 to 30, which DER keeps primitive) and the
      // date and time types up to RELATIVE-OID-IRI (36).
      if (number >= 18 && number <= 36) return Form::Primitive;
      // Number 15 and everything above 36 may take either form.
      return Form::Either;
  }
}

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Any other byte makes decode_printable_string fail, including '*', '&', '@' and every byte at or
// above 0x80.
bool is_printable_char(std::uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c)) return true;
  switch (c) {
    case ' ':
    case '\'':
    case '(':
    case ')':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '=':
    case '?': return true;
    default: return false;
  }
}

std::string_view as_text(ByteView b) { return std::string_view(reinterpret_cast<const char*>(b.data()), b.size()); }

Result<void> require_primitive(const Tlv& tlv) {
  if (tlv.tag.constructed) return std::unexpected(err(ErrorKind::WrongForm, tlv.offset));
  return {};
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12. fill_time checks the month before calling this.
unsigned days_in_month(unsigned y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Does not check its input. Each caller checks these two bytes for digits first.
unsigned two_digits(const std::uint8_t* p) { return unsigned(p[0] - '0') * 10 + unsigned(p[1] - '0'); }

// Checks the calendar fields of "MMDDHHMMSS" at p into t.
bool fill_time(Time& t, const std::uint8_t* p) {
  for (int i = 0; i < 10; ++i)
    if (!is_digit(p[i])) return false;
  const unsigned month = two_digits(p), day = two_digits(p + 2), hour = two_digits(p + 4), minute = two_digits(p + 6),
                 second = two_digits(p + 8);
  if (month < 1 || month > 12) return false;
  // Reads t.year, so callers set the year before calling. "0229" passes for 2024 and fails for
  // 2023.
  if (day < 1 || day > days_in_month(t.year, month)) return false;
  // 60 is refused, so a leap second never passes.
  if (hour > 23 || minute > 59 || second > 59) return false;
  t.month = static_cast<std::uint8_t>(month);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = static_cast<std::uint8_t>(hour);
  t.minute = static_cast<std::uint8_t>(minute);
  t.second = static_cast<std::uint8_t>(second);
  return true;
}

}  // namespace

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InputTooLarge: return "InputTooLarge";
    case ErrorKind::Truncated: return "Truncated";
    case ErrorKind::MissingElement: return "MissingElement";
    case ErrorKind::InvalidTag: return "InvalidTag";
    case ErrorKind::NonMinimalTag: return "NonMinimalTag";
    case ErrorKind::TagNumberTooLarge: return "TagNumberTooLarge";
    case ErrorKind::IndefiniteLength: return "IndefiniteLength";
    case ErrorKind::NonMinimalLength: return "NonMinimalLength";
    case ErrorKind::InvalidLength: return "InvalidLength";
    case ErrorKind::LengthExceedsInput: return "LengthExceedsInput";
    case ErrorKind::WrongForm: return "WrongForm";
    case ErrorKind::UnexpectedTag: return "UnexpectedTag";
    case ErrorKind::TrailingData: return "TrailingData";
    case ErrorKind::TooDeep: return "TooDeep";
    case ErrorKind::InvalidInteger: return "InvalidInteger";
    case ErrorKind::InvalidBoolean: return "InvalidBoolean";
    case ErrorKind::InvalidNull: return "InvalidNull";
    case ErrorKind::InvalidObjectIdentifier: return "InvalidObjectIdentifier";
    case ErrorKind::InvalidBitString: return "InvalidBitString";
    case ErrorKind::InvalidString: return "InvalidString";
    case ErrorKind::InvalidTime: return "InvalidTime";
    case ErrorKind::SetOrder: return "SetOrder";
    case ErrorKind::InvalidStructure: return "InvalidStructure";
  }
  // Reached only for a value outside the enumerators, such as one produced by a cast.
  return "Unknown";
}

// For example "Truncated { offset: 17 }", where the offset is absolute in the input.
std::string Error::text() const {
  std::string out(error_kind_name(kind));
  out.append(" { offset: ");
  common::append_u64(out, offset);
  out.append(" }");
  return out;
}

void Error::write_text(common::TextWriter& w) const { w.raw(text()); }

// ---------------------------------------------------------------- reader

Result<Reader> Reader::open(ByteView data) {
  // The size is checked before anything is read, which keeps every offset and length below within
  // the accepted range.
  if (data.size() > kMaxInputSize) return std::unexpected(err(ErrorKind::InputTooLarge, 0));
  return Reader(data, 0, 0);
}

// Works on a copy. Any failure, including being at the end, becomes nullopt, so the caller cannot
// tell an end from a malformed element.
std::optional<Tag> Reader::peek_tag() const {
  Reader copy = *this;
  auto tlv = copy.read_any();
  if (!tlv) return std::nullopt;
  return tlv->tag;
}

// pos_ changes only on success, at the very end, so a failed read leaves the reader where it was.
// Errors report the absolute offset of the element's first octet.
Result<Tlv> Reader::read_any() {
  const std::size_t n = data_.size();
  const std::size_t start = pos_;
  std::size_t i = pos_;
  if (i >= n) return std::unexpected(err(ErrorKind::MissingElement, base_ + i));

  // Identifier octets.
  const std::uint8_t b0 = data_[i++];
  Tag tag;
  // The top two bits give the class and bit 6 gives the form. The low five bits are the number, or
  // 0x1F when the number follows in high-tag form.
  tag.cls = static_cast<TagClass>(b0 >> 6);
  tag.constructed = (b0 & 0x20) != 0;
  std::uint32_t number = b0 & 0x1F;
  // For example, 1F 81 00 gives 128. 1F 1E gives 30, which is below 31 and so NonMinimalTag.
  if (number == 0x1F) {
    // High tag number form: base 128, shortest form, at least 31.
    if (i >= n) return std::unexpected(err(ErrorKind::Truncated, base_ + start));
    // A first group of 0x80 would be a leading zero group.
    if (data_[i] == 0x80) return std::unexpected(err(ErrorKind::NonMinimalTag, base_ + start));
    number = 0;
    for (;;) {
      if (i >= n) return std::unexpected(err(ErrorKind::Truncated, base_ + start));
      const std::uint8_t b = data_[i++];
      // Checked before shifting, so the shift by 7 never drops bits. Anything above 0x1FFFFFF
      // cannot take another group.
      if (number > (UINT32_MAX >> 7)) return std::unexpected(err(ErrorKind::TagNumberTooLarge, base_ + start));
      number = (number << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) break;
    }
    if (number < 0x1F) return std::unexpected(err(ErrorKind::NonMinimalTag, base_ + start));
  }
  tag.number = number;
  // Only universal tags have a fixed form. Context-specific and other classes may take either.
  if (tag.cls == TagClass::Universal) {
    // Universal number 0 is end-of-contents, which never appears as a DER element.
    if (number == 0) return std::unexpected(err(ErrorKind::InvalidTag, base_ + start));
    const Form form = required_form(number);
    if ((form == Form::Primitive && tag.constructed) || (form == Form::Constructed && !tag.constructed))
      return std::unexpected(err(ErrorKind::WrongForm, base_ + start));
  }

  // Length octets: definite, shortest form.
  if (i >= n) return std::unexpected(err(ErrorKind::Truncated, base_ + start));
  const std::uint8_t l0 = data_[i++];
  std::size_t length = 0;
  // Short form covers lengths 0 to 127.
  if (l0 < 0x80) {
    length = l0;
  } else if (l0 == 0x80) {
    return std::unexpected(err(ErrorKind::IndefiniteLength, base_ + start));
  } else if (l0 == 0xFF) {
    // 0xFF is a reserved first length octet.
    return std::unexpected(err(ErrorKind::InvalidLength, base_ + start));
  } else {
    // For example, 82 01 00 gives 256. 81 7F gives 127, which fits the short form, so it is
    // NonMinimalLength.
    const std::size_t count = l0 & 0x7F;
    if (count > n - i) return std::unexpected(err(ErrorKind::Truncated, base_ + start));
    if (data_[i] == 0) return std::unexpected(err(ErrorKind::NonMinimalLength, base_ + start));
    // With the first octet non-zero, five or more octets mean at least
    // 2^32, beyond any input we accept.
    if (count > 4) return std::unexpected(err(ErrorKind::LengthExceedsInput, base_ + start));
    for (std::size_t k = 0; k < count; ++k) length = (length << 8) | data_[i++];
    if (length < 0x80) return std::unexpected(err(ErrorKind::NonMinimalLength, base_ + start));
  }
  // Written as n - i rather than i + length so the comparison cannot overflow. i never exceeds n
  // here.
  if (length > n - i) return std::unexpected(err(ErrorKind::LengthExceedsInput, base_ + start));

  Tlv tlv;
  tlv.tag = tag;
  // encoding spans the identifier, length and content octets. content spans the value alone. For
  // 30 03 02 01 05 at offset 0, encoding is 5 bytes, content is 3 bytes and content_offset is 2.
  tlv.encoding = data_.subspan(start, (i - start) + length);
  tlv.content = data_.subspan(i, length);
  tlv.offset = base_ + start;
  tlv.content_offset = base_ + i;
  tlv.depth = depth_;
  pos_ = i + length;
  return tlv;
}

// A malformed element is returned as is. On a tag mismatch the error points at the element's
// start. In both cases the reader does not move.
Result<Tlv> Reader::read(Tag expected) {
  const std::size_t at = offset();
  Reader copy = *this;
  auto tlv = copy.read_any();
  if (!tlv) return tlv;
  if (tlv->tag != expected) return std::unexpected(err(ErrorKind::UnexpectedTag, at));
  *this = copy;
  return tlv;
}

// At the end, or when the tag differs, returns an empty optional without moving. A malformed next
// element is an error even if its tag would not have matched.
Result<std::optional<Tlv>> Reader::read_optional(Tag expected) {
  if (at_end()) return std::optional<Tlv>{};
  Reader copy = *this;
  auto tlv = copy.read_any();
  if (!tlv) return std::unexpected(tlv.error());
  if (tlv->tag != expected) return std::optional<Tlv>{};
  *this = copy;
  return std::optional<Tlv>{*tlv};
}

// Only constructed elements open. The child's depth is one more than the parent's and is refused
// once it passes kMaxDepth.
Result<Reader> Tlv::open() const {
  if (!tag.constructed) return std::unexpected(err(ErrorKind::WrongForm, offset));
  if (depth + 1 > kMaxDepth) return std::unexpected(err(ErrorKind::TooDeep, offset));
  return Reader(content, content_offset, depth + 1);
}

// read has already moved past the element before open is checked, so a WrongForm or TooDeep
// failure here still leaves the reader after it.
Result<Reader> Reader::read_constructed(Tag expected) {
  auto tlv = read(expected);
  if (!tlv) return std::unexpected(tlv.error());
  return tlv->open();
}

Result<Reader> Reader::read_sequence() { return read_constructed(tags::kSequence); }
Result<Reader> Reader::read_set() { return read_constructed(tags::kSet); }

// Each generated method reads an element with exactly this tag and decodes it. As with
// read_constructed, a decode failure comes after read has moved the reader past the element.
#define QUENDREL_DER_READ(name, tag, decoder, type) \
  Result<type> Reader::name() {                     \
    auto tlv = read(tag);                           \
    if (!tlv) return std::unexpected(tlv.error());  \
    return decoder(*tlv);                           \
  }
QUENDREL_DER_READ(read_integer, tags::kInteger, decode_integer, Integer)
QUENDREL_DER_READ(read_boolean, tags::kBoolean, decode_boolean, bool)
QUENDREL_DER_READ(read_null, tags::kNull, decode_null, void)
QUENDREL_DER_READ(read_oid, tags::kObjectIdentifier, decode_oid, ObjectIdentifier)
QUENDREL_DER_READ(read_octet_string, tags::kOctetString, decode_octet_string, ByteView)
QUENDREL_DER_READ(read_bit_string, tags::kBitString, decode_bit_string, BitString)
QUENDREL_DER_READ(read_utf8_string, tags::kUtf8String, decode_utf8_string, std::string_view)
QUENDREL_DER_READ(read_printable_string, tags::kPrintableString, decode_printable_string, std::string_view)
QUENDREL_DER_READ(read_ia5_string, tags::kIa5String, decode_ia5_string, std::string_view)
#undef QUENDREL_DER_READ

Result<Time> Reader::read_time() {
  // Accepts either UTCTime or GeneralizedTime. Unlike the macro readers, it moves only when
  // decoding also succeeds.
  const std::size_t at = offset();
  Reader copy = *this;
  auto tlv = copy.read_any();
  if (!tlv) return std::unexpected(tlv.error());
  Result<Time> t = std::unexpected(err(ErrorKind::UnexpectedTag, at));
  if (tlv->tag == tags::kUtcTime) t = decode_utc_time(*tlv);
  else if (tlv->tag == tags::kGeneralizedTime) t = decode_generalized_time(*tlv);
  if (t) *this = copy;
  return t;
}

// The error points at the first octet left unread.
Result<void> Reader::finish() const {
  if (!at_end()) return std::unexpected(err(ErrorKind::TrailingData, offset()));
  return {};
}

// The data must hold exactly one element. For 02 01 05 00, the result is TrailingData at offset 3.
Result<Tlv> read_single(ByteView data) {
  auto reader = Reader::open(data);
  if (!reader) return std::unexpected(reader.error());
  auto tlv = reader->read_any();
  if (!tlv) return tlv;
  if (auto f = reader->finish(); !f) return std::unexpected(f.error());
  return tlv;
}

// ---------------------------------------------------------------- values

std::optional<std::uint64_t> Integer::to_u64() const {
  // decode_integer allows at most one leading zero octet, so stripping one is enough. For example,
  // 00 followed by eight FF octets gives 2^64 − 1.
  if (is_negative()) return std::nullopt;
  ByteView b = content;
  if (b.size() > 1 && b[0] == 0) b = b.subspan(1);
  if (b.size() > 8) return std::nullopt;
  std::uint64_t v = 0;
  for (std::uint8_t x : b) v = (v << 8) | x;
  return v;
}

std::optional<std::int64_t> Integer::to_i64() const {
  // Starts from all ones when is_negative, so the shifts keep the sign. FF 7F becomes ...FFFF7F,
  // which is −129.
  if (content.size() > 8) return std::nullopt;
  // Sign-extend from the first octet.
  std::uint64_t v = is_negative() ? ~std::uint64_t{0} : 0;
  for (std::uint8_t x : content) v = (v << 8) | x;
  return static_cast<std::int64_t>(v);
}

// Drops the single sign octet: 00 80 gives 80, while 7F stays 7F.
std::optional<ByteView> Integer::unsigned_bytes() const {
  if (is_negative()) return std::nullopt;
  if (content.size() > 1 && content[0] == 0) return content.subspan(1);
  return content;
}

// Empty content is refused. So are redundant leading octets: 00 7F and FF 80 fail, while 00 80 and
// FF 7F pass.
Result<Integer> decode_integer(const Tlv& tlv) {
  if (auto r = require_primitive(tlv); !r) return std::unexpected(r.error());
  const ByteView c = tlv.content;
  if (c.empty()) return std::unexpected(err(ErrorKind::InvalidInteger, tlv.offset));
  // The first nine bits may not be all zeros or all ones.
  if (c.size() > 1 && ((c[0] == 0x00 && (c[1] & 0x80) == 0) || (c[0] == 0xFF && (c[1] & 0x80) != 0)))
    return std::unexpected(err(ErrorKind::InvalidInteger, tlv.offset));
  return Integer{c};
}

// Only 00 (false) and FF (true) are allowed. 01 is refused.
Result<bool> decode_boolean(const Tlv& tlv) {
  if (auto r = require_primitive(tlv); !r) return std::unexpected(r.error());
  if (tlv.content.size() != 1 || (tlv.content[0] != 0x00 && tlv.content[0] != 0xFF))
    return std::unexpected(err(ErrorKind::InvalidBoolean, tlv.offset));
  return tlv.content[0] == 0xFF;
}

Result<void> decode_null(const Tlv& tlv) {
  if (auto r = require_primitive(tlv); !r) return r;
  if (!tlv.content.empty()) return std::unexpected(err(ErrorKind::InvalidNull, tlv.offset));
  return {};
}

// The last octet must end an arc, meaning its top bit is clear. arc_len counts the octets of the
// current arc. For 2A 86 48 86 F7 0D, the arcs are 2A, 86 48 and 86 F7 0D. Content starting 80 01
// is refused. The arcs are checked but not turned into numbers.
Result<ObjectIdentifier> decode_oid(const Tlv& tlv) {
  if (auto r = require_primitive(tlv); !r) return std::unexpected(r.error());
  const ByteView c = tlv.content;
  if (c.empty() || (c.back() & 0x80) != 0) return std::unexpected(err(ErrorKind::InvalidObjectIdentifier, tlv.offset));
  // Each subidentifier in its shortest form: it never starts with 0x80.
  // Printing an arc costs the square of its length, so absurdly long arcs
  // are refused rather than left to stall a scan.
  std::size_t arc_len = 0;
  for (std::uint8_t b : c) {
    if (arc_len == 0 && b == 0x80) return std::unexpected(err(ErrorKind::InvalidObjectIdentifier, tlv.offset));
    ++arc_len;
    if (arc_len > kMaxOidArcOctets) return std::unexpected(err(ErrorKind::InvalidObjectIdentifier, tlv.offset));
    if ((b & 0x80) == 0) arc_len = 0;
  }
  return ObjectIdentifier{c};
}

Result<ByteView> decode_octet_string(const Tlv& tlv) {
  if (auto r = require_primitive(tlv); !r) return std::unexpected(r.error());
  return tlv.content;
}

// The first octet counts the unused low bits of the last octet, from 0 to 7. An empty bit string
// must state 0. DER requires the unused bits to be zero: 06 40 passes (0x40 & 0x3F = 0), while 06
// 41 fails.
Result<BitString> decode_bit_string(const Tlv& tlv) {
  if (auto r = require_primitive(tlv); !r) return std::unexpected(r.error());
  const ByteView c = tlv.content;
  if (c.empty() || c[0] > 7) return std::unexpected(err(ErrorKind::InvalidBitString, tlv.offset));
  const std::uint8_t unused = c[0];
  if (c.size() == 1 && unused != 0) return std::unexpected(err(ErrorKind::InvalidBitString, tlv.offset));
  if (unused != 0 && (c.back() & ((1u << unused) - 1)) != 0)
    return std::unexpected(err(ErrorKind::InvalidBitString, tlv.offset));
  return BitString{unused, c.subspan(1)};
}

Result<std::string_view> decode_utf8_string(const Tlv& tlv) {
  if (auto r = require_primitive(tlv); !r) return std::unexpected(r.error());
  const std::string_view s = as_text(tlv.content);
  // Returns a view into the input, and only after the whole content is checked as UTF-8.
  if (!common::is_valid_utf8(s)) return std::unexpected(err(ErrorKind::InvalidString, tlv.offset));
  return s;
}

Result<std::string_view> decode_printable_string(const Tlv& tlv) {
  if (auto r = require_primitive(tlv); !r) return std::unexpected(r.error());
  for (std::uint8_t b : tlv.content)
    if (!is_printable_char(b)) return std::unexpected(err(ErrorKind::InvalidString, tlv.offset));
  return as_text(tlv.content);
}

// Any 7-bit byte passes, control bytes included.
Result<std::string_view> decode_ia5_string(const Tlv& tlv) {
  if (auto r = require_primitive(tlv); !r) return std::unexpected(r.error());
  for (std::uint8_t b : tlv.content)
    if (b >= 0x80) return std::unexpected(err(ErrorKind::InvalidString, tlv.offset));
  return as_text(tlv.content);
}

Result<Time> decode_utc_time(const Tlv& tlv) {
  if (auto r = require_primitive(tlv); !r) return std::unexpected(r.error());
  // YYMMDDHHMMSSZ, nothing else under DER.
  const ByteView c = tlv.content;
  if (c.size() != 13 || c[12] != 'Z' || !is_digit(c[0]) || !is_digit(c[1]))
    return std::unexpected(err(ErrorKind::InvalidTime, tlv.offset));
  Time t;
  const unsigned yy = two_digits(c.data());
  // Years 50 to 99 map to 19xx and 00 to 49 map to 20xx. "491231235959Z" is 2049 and
  // "500101000000Z" is 1950.
  t.year = static_cast<std::uint16_t>(yy >= 50 ? 1900 + yy : 2000 + yy);
  if (!fill_time(t, c.data() + 2)) return std::unexpected(err(ErrorKind::InvalidTime, tlv.offset));
  return t;
}

Result<Time> decode_generalized_time(const Tlv& tlv) {
  if (auto r = require_primitive(tlv); !r) return std::unexpected(r.error());
  // YYYYMMDDHHMMSS[.f+]Z with no trailing zero in the fraction.
  const ByteView c = tlv.content;
  // At least fourteen digits plus Z. Seconds are required and no offset other than Z is accepted.
  if (c.size() < 15 || c.back() != 'Z') return std::unexpected(err(ErrorKind::InvalidTime, tlv.offset));
  for (std::size_t i = 0; i < 4; ++i)
    if (!is_digit(c[i])) return std::unexpected(err(ErrorKind::InvalidTime, tlv.offset));
  Time t;
  t.generalized = true;
  t.year = static_cast<std::uint16_t>(two_digits(c.data()) * 100 + two_digits(c.data() + 2));
  if (!fill_time(t, c.data() + 4)) return std::unexpected(err(ErrorKind::InvalidTime, tlv.offset));
  if (c.size() > 15) {
    // The octets between the seconds and the Z. ".5Z" passes, while ".50Z", a lone ".Z" and a
    // comma as separator fail.
    const ByteView frac = c.subspan(14, c.size() - 15);
    if (frac.size() < 2 || frac[0] != '.' || frac.back() == '0')
      return std::unexpected(err(ErrorKind::InvalidTime, tlv.offset));
    for (std::size_t i = 1; i < frac.size(); ++i)
      if (!is_digit(frac[i])) return std::unexpected(err(ErrorKind::InvalidTime, tlv.offset));
    // Kept as text without the dot, as a view into the input. unix_seconds ignores it.
    t.fraction = as_text(frac.subspan(1));
  }
  return t;
}

// Both time types end in Z, so no zone adjustment is needed. For 2000-03-01: y=2000, era=5, yoe=0,
// mp=0, doy=0 and doe=0, which gives days = 730485 − 719468 = 11017.
std::int64_t Time::unix_seconds() const {
  // Days from the civil date (proleptic Gregorian), after H. Hinnant.
  const std::int64_t y = std::int64_t{year} - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (std::int64_t{month} + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
}

// ---------------------------------------------------------------- SET OF

int compare_set_of_encodings(ByteView a, ByteView b) {
  const std::size_t common_len = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common_len; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  // The shorter one counts as padded with zeros.
  const ByteView& longer = a.size() > b.size() ? a : b;
  for (std::size_t i = common_len; i < longer.size(); ++i)
    if (longer[i] != 0) return a.size() > b.size() ? 1 : -1;
  return 0;
}

namespace {
// Goes through Tlv::open, so the depth limit and the constructed-form check apply. The elements'
// tags are not compared with each other.
Result<std::vector<Tlv>> collect_elements(const Tlv& set) {
  // Any constructed tag: SET OF fields are often implicitly tagged.
  auto reader = set.open();
  if (!reader) return std::unexpected(reader.error());
  std::vector<Tlv> out;
  while (!reader->at_end()) {
    auto tlv = reader->read_any();
    if (!tlv) return std::unexpected(tlv.error());
    out.push_back(*tlv);
  }
  return out;
}
}  // namespace

// Equal neighbours are accepted. The error points at the first element that sorts before its
// predecessor.
Result<std::vector<Tlv>> set_of_elements(const Tlv& set) {
  auto elements = collect_elements(set);
  if (!elements) return elements;
  for (std::size_t i = 1; i < elements->size(); ++i)
    if (compare_set_of_encodings((*elements)[i - 1].encoding, (*elements)[i].encoding) > 0)
      return std::unexpected(err(ErrorKind::SetOrder, (*elements)[i].offset));
  return elements;
}

// Accepts the elements in any order and returns them in DER order.
Result<std::vector<Tlv>> set_of_elements_sorted(const Tlv& set) {
  auto elements = collect_elements(set);
  if (!elements) return elements;
  // Equal elements keep their order, by their offsets as tie-break:
  // std::stable_sort of this libstdc++ calls a function clang reports as
  // deprecated.
  std::sort(elements->begin(), elements->end(), [](const Tlv& a, const Tlv& b) {
    const int c = compare_set_of_encodings(a.encoding, b.encoding);
    return c != 0 ? c < 0 : a.offset < b.offset;
  });
  return elements;
}

}  // namespace quendrel::engine::der
