/*
 * Tests of the DER layer built from hand-made byte strings: single-value reads, the nested Reader
 * with typed accessors, the complete-DER walk, the scalar, string, time and OID decoders, SET OF
 * ordering, and the PKCS#8 and SubjectPublicKeyInfo recognisers. The helpers hex, tlv, cat and
 * nested_sequences assemble inputs, and single_error reduces a read to its error kind. Most tests
 * are tables that pair an input with either its expected error or its validity, then loop over
 * them. One test maps zero pages just past kMaxInputSize, so that the size refusal is checked
 * without allocating that much memory.
 */
#include "engine/der/der.hpp"

#include <sys/mman.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using quendrel::engine::der::ErrorKind;

// Reads hex digits in either case and skips every other character, so spaces and grouping are
// free. Digits pair high nibble first, and an odd last digit is dropped: "0c0" yields only {0x0c}.
Bytes hex(std::string_view text) {
  Bytes out;
  int nibble = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    // The first digit of a pair waits in nibble until its partner arrives; -1 marks that no digit
    // is waiting.
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

// One value with the shortest length form.
Bytes tlv(std::uint8_t tag, const Bytes& content) {
  // Only single-octet tags can be built here, so high tag numbers are written out with hex()
  // instead.
  Bytes out{tag};
  const std::size_t n = content.size();
  // Lengths up to 127 use the short form. Longer ones use 0x80 | count followed by big-endian
  // octets: n = 300 = 0x12C gives 82 01 2C.
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    Bytes len;
    // Each shift prepends the low octet, so the result is big-endian with no leading zero octet.
    // Since n >= 0x80 here, at least one octet is written.
    for (std::size_t v = n; v != 0; v >>= 8) len.insert(len.begin(), static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Joins the parts in the order given, with no separators.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each level wraps the previous bytes in a SEQUENCE header, so levels = 2 with nothing inside
// gives 30 02 30 00. The nesting depth equals levels.
Bytes nested_sequences(int levels, const Bytes& innermost = {}) {
  Bytes v = innermost;
  for (int i = 0; i < levels; ++i) v = tlv(0x30, v);
  return v;
}

// The error of reading the bytes as one value, or nullopt when they are one.
std::optional<ErrorKind> single_error(const Bytes& b) {
  // Only the kind is kept; the error offset is dropped so that tables compare kinds alone.
  auto r = quendrel::engine::der::read_single(b);
  if (r) return std::nullopt;
  return r.error().kind;
}

// Every offset checked below is absolute within input. The outer header 30 1F takes two bytes, so
// the content starts at 2.
TEST(Der, ReadsANestedStructureWithTypedAccessors) {
  // SEQUENCE { INTEGER 5, SEQUENCE { OID 1.2.840.113549.1.1.1, NULL },
  //            OCTET STRING "ab", [0] { BOOLEAN TRUE }, [1] 01 02 }
  const Bytes input = tlv(0x30, cat({hex("02 01 05"), tlv(0x30, hex("06 09 2A 86 48 86 F7 0D 01 01 01 05 00")),
                                     hex("04 02 61 62"), tlv(0xA0, hex("01 01 FF")), hex("81 02 01 02")}));
  ASSERT_TRUE(quendrel::engine::der::check_is_complete_der(input));

  auto top = quendrel::engine::der::Reader::open(input);
  ASSERT_TRUE(top);
  auto seq = top->read_sequence();
  ASSERT_TRUE(seq);
  // Opening the outer SEQUENCE from the top reader counts as depth 1.
  EXPECT_EQ(seq->depth(), 1u);
  EXPECT_EQ(seq->read_integer()->to_u64(), 5u);
  auto alg = seq->read_sequence();
  ASSERT_TRUE(alg);
  EXPECT_EQ(alg->read_oid()->to_dotted(), "1.2.840.113549.1.1.1");
  EXPECT_TRUE(alg->read_null());
  EXPECT_TRUE(alg->finish());
  auto octets = seq->read_octet_string();
  ASSERT_TRUE(octets);
  EXPECT_EQ(Bytes(octets->begin(), octets->end()), (Bytes{'a', 'b'}));

  // Optional fields: a missing one leaves the reader where it was.
  auto absent = seq->read_optional(quendrel::engine::der::Tag::context(2, false));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  // [0] here is constructed, so its contents are read as a child reader that yields the BOOLEAN.
  auto explicit0 = seq->read_constructed(quendrel::engine::der::Tag::context(0, true));
  ASSERT_TRUE(explicit0);
  EXPECT_EQ(explicit0->read_boolean(), true);

  // A wrong tag fails without consuming the value.
  auto wrong = seq->read_integer();
  ASSERT_FALSE(wrong);
  // The outer content holds INTEGER (3 bytes, at 2), the algorithm SEQUENCE (15, at 5), the OCTET
  // STRING (4, at 20) and [0] (5, at 24), so the next value starts at 29.
  EXPECT_EQ(wrong.error(), (quendrel::engine::der::Error{ErrorKind::UnexpectedTag, 29}));
  auto implicit1 = seq->read(quendrel::engine::der::Tag::context(1, false));
  ASSERT_TRUE(implicit1);
  // The [1] header 81 02 takes two bytes, so its content starts at 31 and its whole encoding spans
  // 4 bytes.
  EXPECT_EQ(implicit1->offset, 29u);
  EXPECT_EQ(implicit1->content_offset, 31u);
  EXPECT_EQ(implicit1->encoding.size(), 4u);
  // finish succeeds here because the [1] value was the last one in the SEQUENCE.
  EXPECT_TRUE(seq->finish());
  EXPECT_TRUE(top->finish());

  // Once every child has been consumed, a further read reports MissingElement rather than reading
  // past the parent.
  auto missing = seq->read_any();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::MissingElement);
}

TEST(Der, LengthsMustBeDefiniteShortestAndWithinTheInput) {
  struct Case {
    std::string_view input;
    std::optional<ErrorKind> error;
  };
  const Case cases[] = {
      {"04 00", std::nullopt},
      {"04 02 01 02", std::nullopt},
      {"30 80 00 00", ErrorKind::IndefiniteLength},
      {"04 81 02 01 02", ErrorKind::NonMinimalLength},  // fits the short form
      {"04 82 00 02 01 02", ErrorKind::NonMinimalLength},
      {"04 FF 00", ErrorKind::InvalidLength},
      {"04 03 01 02", ErrorKind::LengthExceedsInput},
      // Huge declared lengths fail on the count, never on an allocation.
      {"04 84 FF FF FF FF 00", ErrorKind::LengthExceedsInput},
      {"04 84 0F FF FF FF", ErrorKind::LengthExceedsInput},
      {"04 88 01 00 00 00 00 00 00 00 00", ErrorKind::LengthExceedsInput},
      {"04 FE 01", ErrorKind::Truncated},
      {"04", ErrorKind::Truncated},
      {"04 82 01", ErrorKind::Truncated},
      {"", ErrorKind::MissingElement},
      {"05 00 00", ErrorKind::TrailingData},
      {"30 00 30 00", ErrorKind::TrailingData},
  };
  // nullopt means the bytes form exactly one well-formed value. In "04 FE 01", the length byte
  // announces 0x7E length octets but only one follows, so the read stops at Truncated.
  for (const Case& c : cases) EXPECT_EQ(single_error(hex(c.input)), c.error) << c.input;

  // 128 is the smallest length that needs the long form, written as 81 80.
  Bytes long_form = cat({hex("04 81 80"), Bytes(128, 7)});
  EXPECT_EQ(single_error(long_form), std::nullopt);
  // 256 is the smallest length that needs two length octets, written as 82 01 00.
  Bytes two_octets = cat({hex("04 82 01 00"), Bytes(256, 7)});
  EXPECT_EQ(single_error(two_octets), std::nullopt);
}

TEST(Der, TagsMustBeShortestAndInTheFormTheirTypeRequires) {
  struct Case {
    std::string_view input;
    std::optional<ErrorKind> error;
  };
  const Case cases[] = {
      {"9F 1F 00", std::nullopt},              // [31], the smallest high tag number
      {"BF 81 00 00", std::nullopt},           // [128] constructed
      {"DF 8F FF FF FF 7F 00", std::nullopt},  // private 2^32 - 1
      {"9F 1E 00", ErrorKind::NonMinimalTag},  // 30 fits the low form
      {"9F 80 20 00", ErrorKind::NonMinimalTag},
      {"9F 90 80 80 80 00 00", ErrorKind::TagNumberTooLarge},
      {"9F 81", ErrorKind::Truncated},
      {"9F", ErrorKind::Truncated},
      {"00 00", ErrorKind::InvalidTag},
      {"22 00", ErrorKind::WrongForm},  // constructed BIT STRING
      {"24 00", ErrorKind::WrongForm},  // constructed OCTET STRING
      {"22 00", ErrorKind::WrongForm},
      {"2C 00", ErrorKind::WrongForm},  // constructed UTF8String
      {"37 00", ErrorKind::WrongForm},  // constructed UTCTime
      {"10 00", ErrorKind::WrongForm},  // primitive SEQUENCE
      {"11 00", ErrorKind::WrongForm},  // primitive SET
      {"31 00", std::nullopt},
      {"A0 00", std::nullopt},
      {"80 00", std::nullopt},
  };
  // In the high form, tag numbers are base-128 with the top bit marking continuation. DF 8F FF FF
  // FF 7F gives 0x0F<<28 plus 28 one-bits, which is 2^32 - 1; 9F 90 80 80 80 00 gives 2^32, one
  // past the limit.
  for (const Case& c : cases) EXPECT_EQ(single_error(hex(c.input)), c.error) << c.input;

  // 0xBF is context class, constructed, with the high tag form; the next octet 81 00 gives 1*128 +
  // 0 = 128.
  auto tlv128 = quendrel::engine::der::read_single(hex("BF 81 00 00"));
  ASSERT_TRUE(tlv128);
  EXPECT_EQ(tlv128->tag, quendrel::engine::der::Tag::context(128, true));
  auto big = quendrel::engine::der::read_single(hex("DF 8F FF FF FF 7F 00"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->tag.cls, quendrel::engine::der::TagClass::Private);
  EXPECT_EQ(big->tag.number, 0xFFFFFFFFu);
}

TEST(Der, CompleteDerNestsAtMostFiftyLevels) {
  EXPECT_TRUE(quendrel::engine::der::check_is_complete_der(nested_sequences(50)));
  EXPECT_TRUE(quendrel::engine::der::check_is_complete_der(nested_sequences(50, hex("02 01 01"))));
  EXPECT_FALSE(quendrel::engine::der::check_is_complete_der(nested_sequences(51)));
  // Other constructed tags count alike.
  Bytes mixed = hex("05 00");
  // Alternates constructed SET (0x31) and constructed [0] (0xA0), giving 51 levels around a NULL.
  for (int i = 0; i < 51; ++i) mixed = tlv(i % 2 ? 0xA0 : 0x31, mixed);
  EXPECT_FALSE(quendrel::engine::der::check_is_complete_der(mixed));

  // The reader enforces the same limit when opening values.
  const Bytes deep = nested_sequences(51);
  auto r = quendrel::engine::der::Reader::open(deep);
  ASSERT_TRUE(r);
  quendrel::engine::der::Reader cur = *r;
  for (int level = 1; level <= 50; ++level) {
    auto next = cur.read_sequence();
    ASSERT_TRUE(next) << level;
    cur = *next;
  }
  auto too_deep = cur.read_sequence();
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().kind, ErrorKind::TooDeep);
}

TEST(Der, CompleteDerChecksEveryLevelAndTheEnd) {
  struct Case {
    std::string_view input;
    bool complete;
  };
  const Case cases[] = {
      {"30 06 02 01 01 30 01 05", false},  // inner length runs past its parent
      {"30 03 02 02 01 02", false},        // inner length beyond the parent's contents
      {"30 05 30 03 02 01 01", true},
      {"30 05 30 03 02 01 01 00", false},  // one byte after the object
      {"30 04 30 80 00 00", false},        // indefinite length inside
      {"30 03 24 01 00", false},           // constructed OCTET STRING inside
      {"A0 03 04 81 01", false},           // non-minimal length inside
      {"04 03 30 80 00", true},            // primitive contents are not looked into
      {"02 02 00 01", true},               // nor are INTEGER contents
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quendrel::engine::der::check_is_complete_der(hex(c.input)), c.complete) << c.input;
}

TEST(Der, RefusesInputsOverTheSizeLimit) {
  // Untouched anonymous pages: the check must refuse on size alone.
  const std::size_t size = quendrel::engine::der::kMaxInputSize + 1;
  // The mapping is read-only and anonymous, so its pages read as zeros. MAP_NORESERVE keeps the
  // oversized region from reserving swap.
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  const auto* bytes = static_cast<const std::uint8_t*>(p);
  EXPECT_EQ(quendrel::engine::der::Reader::open(quendrel::engine::der::ByteView(bytes, size)).error().kind,
            ErrorKind::InputTooLarge);
  EXPECT_FALSE(quendrel::engine::der::check_is_complete_der(quendrel::engine::der::ByteView(bytes, size)));
  // One byte less is read (and fails on its zero tag instead).
  auto at_limit = quendrel::engine::der::read_single(quendrel::engine::der::ByteView(bytes, size - 1));
  ASSERT_FALSE(at_limit);
  EXPECT_EQ(at_limit.error().kind, ErrorKind::InvalidTag);
  ::munmap(p, size);
}

TEST(Der, IntegersMustBeMinimal) {
  struct Case {
    std::string_view input;
    bool valid;
    std::optional<std::uint64_t> u64;
    std::optional<std::int64_t> i64;
  };
  const Case cases[] = {
      {"02 01 00", true, 0, 0},
      {"02 01 7F", true, 127, 127},
      {"02 02 00 80", true, 128, 128},
      {"02 01 80", true, std::nullopt, -128},
      {"02 02 FF 7F", true, std::nullopt, -129},
      {"02 01 FF", true, std::nullopt, -1},
      {"02 09 00 FF FF FF FF FF FF FF FF", true, UINT64_MAX, std::nullopt},
      {"02 08 7F FF FF FF FF FF FF FF", true, INT64_MAX, INT64_MAX},
      {"02 08 80 00 00 00 00 00 00 00", true, std::nullopt, INT64_MIN},
      {"02 09 01 00 00 00 00 00 00 00 00", true, std::nullopt, std::nullopt},
      {"02 00", false, std::nullopt, std::nullopt},
      {"02 02 00 7F", false, std::nullopt, std::nullopt},
      {"02 02 00 00", false, std::nullopt, std::nullopt},
      {"02 02 FF 80", false, std::nullopt, std::nullopt},
      {"02 03 FF FF 01", false, std::nullopt, std::nullopt},
  };
  // Each input is first read as a TLV, which always succeeds here, so validity comes from
  // decode_integer alone. "02 02 00 80" needs its leading 00 to stay positive (128), whereas in
  // "02 02 00 7F" the 00 is redundant and refused. to_u64 and to_i64 give nullopt when the value
  // is out of their range.
  for (const Case& c : cases) {
    const Bytes b = hex(c.input);
    auto tlv = quendrel::engine::der::read_single(b);
    ASSERT_TRUE(tlv) << c.input;
    auto v = quendrel::engine::der::decode_integer(*tlv);
    ASSERT_EQ(v.has_value(), c.valid) << c.input;
    if (!v) {
      EXPECT_EQ(v.error().kind, ErrorKind::InvalidInteger);
      continue;
    }
    EXPECT_EQ(v->to_u64(), c.u64) << c.input;
    EXPECT_EQ(v->to_i64(), c.i64) << c.input;
  }

  const Bytes serial = hex("02 03 00 AB CD");
  // unsigned_bytes drops the sign octet 00, leaving the magnitude AB CD.
  auto magnitude = quendrel::engine::der::decode_integer(*quendrel::engine::der::read_single(serial))->unsigned_bytes();
  ASSERT_TRUE(magnitude);
  EXPECT_EQ(Bytes(magnitude->begin(), magnitude->end()), hex("AB CD"));
  const Bytes negative = hex("02 01 F0");
  // A negative value such as 0xF0 (-16) has no unsigned magnitude.
  EXPECT_FALSE(quendrel::engine::der::decode_integer(*quendrel::engine::der::read_single(negative))->unsigned_bytes());
}

std::string dotted(std::string_view content_hex) {
  // Builds the identifier straight from content octets, without any tag or length, so only the
  // printing is exercised.
  return quendrel::engine::der::ObjectIdentifier{quendrel::engine::der::ByteView(hex(content_hex))}.to_dotted();
}

TEST(Der, PrintsObjectIdentifiersExactlyWhateverTheArcSize) {
  struct Case {
    std::string_view content;
    std::string_view text;
  };
  const Case cases[] = {
      {"2A 86 48 86 F7 0D", "1.2.840.113549"},
      {"55 04 03", "2.5.4.3"},
      {"00", "0.0"},
      {"27", "0.39"},
      {"28", "1.0"},
      {"4F", "1.39"},
      {"50", "2.0"},
      {"88 37", "2.999"},
      {"2B 65 70", "1.3.101.112"},
      {"2A 81 FF FF FF FF FF FF FF FF 7F", "1.2.18446744073709551615"},
      {"2A 82 80 80 80 80 80 80 80 80 00", "1.2.18446744073709551616"},
      // A UUID arc (X.667) of 128 bits.
      {"69 83 F0 9D A7 EB CF DE E0 C7 A1 A7 B2 C0 94 8C C8 F9 D7 76", "2.25.329800735698586629295641978511506172918"},
      // A first subidentifier beyond 64 bits: 2.(2^100).
      {"84 80 80 80 80 80 80 80 80 80 80 80 80 80 50", "2.1267650600228229401496703205376"},
      {"81 FF FF FF FF FF FF FF FF 7F", "2.18446744073709551535"},
      {"82 80 80 80 80 80 80 80 80 00", "2.18446744073709551536"},
  };
  // The first subidentifier packs 40*X + Y, with X at most 2. "88 37" is 8*128 + 55 = 1079, which
  // gives 2.(1079 - 80) = 2.999; "81" then eight FF then 7F is 2^64 - 1, which gives
  // 2.18446744073709551535.
  for (const Case& c : cases) {
    const Bytes content = hex(c.content);
    EXPECT_EQ(dotted(c.content), c.text);
    // And the arcs come back the same way while they fit in 64 bits.
    auto arcs = quendrel::engine::der::ObjectIdentifier{content}.arcs();
    std::string joined;
    if (arcs) {
      for (std::size_t i = 0; i < arcs->size(); ++i) joined += (i ? "." : "") + std::to_string((*arcs)[i]);
      EXPECT_EQ(joined, c.text);
      EXPECT_EQ(quendrel::engine::der::encode_oid(*arcs), content) << c.text;
    }
  }
  // The second arc here is 2^64, one past the largest 64-bit value.
  EXPECT_FALSE(quendrel::engine::der::ObjectIdentifier{hex("2A 82 80 80 80 80 80 80 80 80 00")}.arcs());
  EXPECT_TRUE(quendrel::engine::der::ObjectIdentifier{hex("2A 86 48 86 F7 0D")}.has_arcs({1, 2, 840, 113549}));
  EXPECT_FALSE(quendrel::engine::der::ObjectIdentifier{hex("2A 86 48 86 F7 0D")}.has_arcs({1, 2, 840}));
  // encode_oid refuses a lone arc, a first arc above 2, and a second arc of 40 or more under first
  // arc 0 or 1.
  EXPECT_FALSE(quendrel::engine::der::encode_oid(std::vector<std::uint64_t>{1}));
  EXPECT_FALSE(quendrel::engine::der::encode_oid(std::vector<std::uint64_t>{3, 1}));
  EXPECT_FALSE(quendrel::engine::der::encode_oid(std::vector<std::uint64_t>{1, 40}));
  // Under first arc 2 the second arc is unbounded: 2*40 + 40 = 120 = 0x78.
  EXPECT_EQ(quendrel::engine::der::encode_oid(std::vector<std::uint64_t>{2, 40}), hex("78"));
}

TEST(Der, ObjectIdentifierEncodingsMustBeMinimal) {
  struct Case {
    std::string_view input;
    bool valid;
  };
  const Case cases[] = {
      {"06 03 2A 03 04", true},     {"06 00", false}, {"06 01 81", false},  // the last subidentifier never ends
      {"06 02 80 01", false},                                               // leading 0x80 in the first subidentifier
      {"06 04 2A 80 86 48", false},                                         // and in a later one
      {"26 01 2A", false},                                                  // constructed
  };
  // Validity needs both the TLV read and decode_oid to succeed. The constructed case may already
  // fail at the TLV read on form.
  for (const Case& c : cases) {
    const Bytes b = hex(c.input);
    auto tlv = quendrel::engine::der::read_single(b);
    const bool ok = tlv && quendrel::engine::der::decode_oid(*tlv).has_value();
    EXPECT_EQ(ok, c.valid) << c.input;
  }
  // An arc too long to print in reasonable time is refused.
  Bytes huge(quendrel::engine::der::kMaxOidArcOctets + 1, 0xFF);
  huge.back() = 0x7F;
  const Bytes long_input = tlv(0x06, huge);
  auto long_arc = quendrel::engine::der::read_single(long_input);
  ASSERT_TRUE(long_arc);
  EXPECT_FALSE(quendrel::engine::der::decode_oid(*long_arc));
  // Dropping one octet leaves an arc of exactly kMaxOidArcOctets octets, which must still decode.
  huge.erase(huge.begin());
  const Bytes longest_input = tlv(0x06, huge);
  auto longest = quendrel::engine::der::read_single(longest_input);
  ASSERT_TRUE(longest);
  EXPECT_TRUE(quendrel::engine::der::decode_oid(*longest));
}

TEST(Der, ScalarAndStringTypesFollowTheirDerForms) {
  // Returns true only when the bytes read as one TLV and the given decoder accepts that TLV.
  auto decodes = [](std::string_view input, auto decoder) {
    const Bytes b = hex(input);
    auto tlv = quendrel::engine::der::read_single(b);
    return tlv && decoder(*tlv).has_value();
  };
  struct Case {
    std::string_view input;
    bool valid;
  };
  // DER BOOLEAN is one content octet, 00 or FF. Any other value or length is refused.
  for (const Case& c : {Case{"01 01 00", true}, Case{"01 01 FF", true}, Case{"01 01 01", false},
                        Case{"01 02 00 00", false}, Case{"01 00", false}})
    EXPECT_EQ(decodes(c.input, quendrel::engine::der::decode_boolean), c.valid) << c.input;
  EXPECT_EQ(quendrel::engine::der::decode_boolean(*quendrel::engine::der::read_single(hex("01 01 FF"))), true);
  EXPECT_EQ(quendrel::engine::der::decode_boolean(*quendrel::engine::der::read_single(hex("01 01 00"))), false);

  for (const Case& c : {Case{"05 00", true}, Case{"05 01 00", false}})
    EXPECT_EQ(decodes(c.input, quendrel::engine::der::decode_null), c.valid) << c.input;

  // The first content octet counts the unused trailing bits, from 0 to 7, and those bits must be
  // zero. Unused bits with no data octets ("03 01 01") are refused, as is a count of 8.
  for (const Case& c :
       {Case{"03 01 00", true}, Case{"03 02 00 FF", true}, Case{"03 02 07 80", true}, Case{"03 00", false},
        Case{"03 01 01", false}, Case{"03 02 07 81", false}, Case{"03 02 08 00", false}})
    EXPECT_EQ(decodes(c.input, quendrel::engine::der::decode_bit_string), c.valid) << c.input;
  // With 4 unused bits, the last octet C0 has its low four bits clear, so the value is accepted.
  // The data octets come back without the count octet.
  const Bytes bit_input = hex("03 03 04 AB C0");
  auto bits = quendrel::engine::der::decode_bit_string(*quendrel::engine::der::read_single(bit_input));
  ASSERT_TRUE(bits);
  EXPECT_EQ(bits->unused_bits, 4);
  EXPECT_EQ(Bytes(bits->bytes.begin(), bits->bytes.end()), hex("AB C0"));

  // C3 A9 is a well-formed two-byte sequence, C3 alone is cut short, and C0 AF is an overlong
  // UTF-8 form.
  for (const Case& c :
       {Case{"0C 02 C3 A9", true}, Case{"0C 00", true}, Case{"0C 01 C3", false}, Case{"0C 02 C0 AF", false}})
    EXPECT_EQ(decodes(c.input, quendrel::engine::der::decode_utf8_string), c.valid) << c.input;
  // '*' (2A) and '@' (40) fall outside the PrintableString set, while space, apostrophe, '?' and
  // '=' are inside it.
  for (const Case& c :
       {Case{"13 05 41 20 27 3F 3D", true}, Case{"13 01 2A", false}, Case{"13 01 40", false}, Case{"13 01 C3", false}})
    EXPECT_EQ(decodes(c.input, quendrel::engine::der::decode_printable_string), c.valid) << c.input;
  // IA5String allows 7-bit values, including 7F, but not 80.
  for (const Case& c : {Case{"16 03 61 40 7F", true}, Case{"16 01 80", false}})
    EXPECT_EQ(decodes(c.input, quendrel::engine::der::decode_ia5_string), c.valid) << c.input;
}

TEST(Der, TimesInTheirDerForms) {
  struct Case {
    std::uint8_t tag;
    std::string_view text;
    bool valid;
    std::int64_t unix_seconds;
    std::string_view fraction;
  };
  const Case cases[] = {
      {0x17, "230102150405Z", true, 1672671845, ""},
      {0x17, "700101000000Z", true, 0, ""},
      {0x17, "500101000000Z", true, -631152000, ""},  // 1950
      {0x17, "491231235959Z", true, 2524607999, ""},  // 2049
      {0x17, "240229120000Z", true, 1709208000, ""},  // leap day
      {0x18, "20231231235959Z", true, 1704067199, ""},
      {0x18, "20231231235959.25Z", true, 1704067199, "25"},
      {0x18, "99991231235959Z", true, 253402300799, ""},
      {0x17, "230229000000Z", false, 0, ""},  // no leap day in 2023
      {0x17, "2301021504Z", false, 0, ""},    // seconds left out
      {0x17, "230102150405+0100", false, 0, ""},
      {0x17, "231301000000Z", false, 0, ""},
      {0x17, "230100000000Z", false, 0, ""},
      {0x17, "230102240000Z", false, 0, ""},
      {0x17, "230102156000Z", false, 0, ""},
      {0x17, "230102150460Z", false, 0, ""},
      {0x17, "2301021504051", false, 0, ""},
      {0x18, "20231231235959.250Z", false, 0, ""},  // trailing zero
      {0x18, "20231231235959.Z", false, 0, ""},
      {0x18, "20231231235959,5Z", false, 0, ""},
      {0x18, "2023123123595Z", false, 0, ""},
      {0x18, "20231231235959", false, 0, ""},
      {0x18, "2023123123595aZ", false, 0, ""},
  };
  // read_time takes either UTCTime (0x17) or GeneralizedTime (0x18). Two-digit UTCTime years 50-99
  // map to the 1900s and 00-49 to the 2000s, as the 1950 and 2049 rows show. The fraction is kept
  // as text without its dot and must not end in 0.
  for (const Case& c : cases) {
    const Bytes b = tlv(c.tag, Bytes(c.text.begin(), c.text.end()));
    auto r = quendrel::engine::der::Reader::open(b);
    ASSERT_TRUE(r);
    auto t = r->read_time();
    ASSERT_EQ(t.has_value(), c.valid) << c.text;
    if (!t) continue;
    EXPECT_EQ(t->unix_seconds(), c.unix_seconds) << c.text;
    EXPECT_EQ(t->fraction, c.fraction) << c.text;
    EXPECT_EQ(t->generalized, c.tag == 0x18);
  }
}

TEST(Der, SetOfOrderAllowsEqualElementsAndSortsOnRequest) {
  // Reduces a decoded SET to the raw encodings of its elements, or to nullopt on any error, so
  // that results compare as byte vectors.
  auto elements_of = [](const Bytes& set, bool sorted) -> std::optional<std::vector<Bytes>> {
    auto tlv = quendrel::engine::der::read_single(set);
    if (!tlv) return std::nullopt;
    auto elements =
        sorted ? quendrel::engine::der::set_of_elements_sorted(*tlv) : quendrel::engine::der::set_of_elements(*tlv);
    if (!elements) return std::nullopt;
    std::vector<Bytes> out;
    for (const auto& e : *elements) out.emplace_back(e.encoding.begin(), e.encoding.end());
    return out;
  };
  const Bytes one = hex("02 01 01"), two = hex("02 01 02"), big = hex("02 02 00 80");
  // Elements must be in ascending order of their encodings, and equal neighbours are allowed.
  EXPECT_EQ(elements_of(tlv(0x31, cat({one, two, big})), false), (std::vector<Bytes>{one, two, big}));
  EXPECT_EQ(elements_of(tlv(0x31, cat({one, one})), false), (std::vector<Bytes>{one, one}));
  EXPECT_EQ(elements_of(tlv(0x31, {}), false), (std::vector<Bytes>{}));
  EXPECT_EQ(elements_of(tlv(0x31, cat({two, one})), false), std::nullopt);
  // big (02 02 00 80) sorts after one (02 01 01) because its second octet 02 exceeds 01, so
  // placing it first is refused.
  EXPECT_EQ(elements_of(tlv(0x31, cat({big, one})), false), std::nullopt);
  // The sorted variant reorders the elements instead of refusing them, keeping duplicates.
  EXPECT_EQ(elements_of(tlv(0x31, cat({two, one, two, one})), true), (std::vector<Bytes>{one, one, two, two}));
  // Implicitly tagged sets work the same; a malformed element fails the set.
  EXPECT_EQ(elements_of(tlv(0xA0, cat({one, two})), false), (std::vector<Bytes>{one, two}));
  // The empty INTEGER 02 00 is still read as an element, since the set reader does not decode the
  // INTEGER contents of its elements.
  EXPECT_EQ(elements_of(tlv(0x31, cat({hex("02 00"), one})), false).has_value(), true);
  // The constructed OCTET STRING breaks the element reading itself, so even the sorting variant
  // fails.
  EXPECT_EQ(elements_of(tlv(0x31, cat({one, hex("24 00")})), true), std::nullopt);

  const Bytes unordered = tlv(0x31, cat({two, one}));
  const auto wrong = quendrel::engine::der::set_of_elements(*quendrel::engine::der::read_single(unordered));
  ASSERT_FALSE(wrong);
  // The set is 31 06 02 01 02 02 01 01, and the misplaced second element begins at offset 5.
  EXPECT_EQ(wrong.error(), (quendrel::engine::der::Error{ErrorKind::SetOrder, 5}));

  // The shorter encoding counts as padded with zero octets.
  EXPECT_EQ(quendrel::engine::der::compare_set_of_encodings(hex("01"), hex("01 00")), 0);
  EXPECT_LT(quendrel::engine::der::compare_set_of_encodings(hex("01"), hex("01 01")), 0);
  EXPECT_GT(quendrel::engine::der::compare_set_of_encodings(hex("02"), hex("01 FF")), 0);
}

// RFC 8410 section 10.3: an Ed25519 OneAsymmetricKey (version 2) with an
// attribute and the public key.
const Bytes kRfc8410Key =
    hex("3072020101300506032b657004220420d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842"
        "a01f301d060a2a864886f70d01090914310f0c0d437572646c652043686169727381210019bf44096984cdfe8541bac1"
        "67dc3b96c85086aa30b6b6cb0c5c38ad703166e1");

Bytes pkcs8(const Bytes& version, const Bytes& tail = {}) {
  return tlv(0x30, cat({version, tlv(0x30, hex("06 03 2B 65 70")), tlv(0x04, tlv(0x04, Bytes(32, 1))), tail}));
}

Bytes spki(const Bytes& alg_content, const Bytes& key = hex("03 03 00 01 02")) {
  // The default key is a BIT STRING with zero unused bits and two data octets.
  return tlv(0x30, cat({tlv(0x30, alg_content), key}));
}

TEST(Der, RecognisesPkcs8PrivateKeyInfo) {
  const Bytes attr = tlv(0x30, cat({hex("06 03 55 04 03"), tlv(0x31, hex("0C 01 61"))}));
  const Bytes attr2 = tlv(0x30, cat({hex("06 03 55 04 04"), tlv(0x31, hex("0C 01 61"))}));
  struct Case {
    std::string name;
    Bytes input;
    bool pkcs8;
  };
  const Case cases[] = {
      {"RFC 8410 example", kRfc8410Key, true},
      {"version 1, key only", pkcs8(hex("02 01 00")), true},
      {"version 2 with public key", pkcs8(hex("02 01 01"), hex("81 03 00 01 02")), true},
      {"attributes in order", pkcs8(hex("02 01 00"), tlv(0xA0, cat({attr, attr2}))), true},
      {"empty attributes", pkcs8(hex("02 01 00"), hex("A0 00")), true},
      {"attributes out of order", pkcs8(hex("02 01 00"), tlv(0xA0, cat({attr2, attr}))), false},
      {"attribute not a sequence", pkcs8(hex("02 01 00"), tlv(0xA0, hex("05 00"))), false},
      {"public key before attributes", pkcs8(hex("02 01 01"), cat({hex("81 01 00"), tlv(0xA0, attr)})), false},
      {"version 3", pkcs8(hex("02 01 02")), false},
      {"negative version", pkcs8(hex("02 01 FF")), false},
      {"non-minimal version", pkcs8(hex("02 02 00 00")), false},
      {"unknown trailing field", pkcs8(hex("02 01 00"), hex("82 00")), false},
      {"bad public key bits", pkcs8(hex("02 01 01"), hex("81 02 07 01")), false},
      {"key not an octet string",
       tlv(0x30, cat({hex("02 01 00"), tlv(0x30, hex("06 03 2B 65 70")), hex("03 02 00 01")})), false},
      {"algorithm with two parameters",
       tlv(0x30, cat({hex("02 01 00"), tlv(0x30, hex("06 03 2B 65 70 05 00 05 00")), hex("04 00")})), false},
      {"trailing byte", cat({pkcs8(hex("02 01 00")), hex("00")}), false},
      // PKCS#1 RSAPrivateKey: SEQUENCE of INTEGERs.
      {"PKCS#1 shape", tlv(0x30, cat({hex("02 01 00"), hex("02 01 0D"), hex("02 01 03"), hex("02 01 05")})), false},
      // The fields fit, but a value inside the parameters is not DER.
      {"parameters not DER inside",
       tlv(0x30, cat({hex("02 01 00"), tlv(0x30, hex("06 03 2B 65 70 30 04 02 81 01 01")), hex("04 00")})), false},
  };
  for (const Case& c : cases) {
    // Every input must also be refused by the other recogniser, so the two shapes never overlap on
    // these cases.
    EXPECT_EQ(quendrel::engine::der::is_pkcs8_private_key_info(c.input), c.pkcs8) << c.name;
    EXPECT_FALSE(quendrel::engine::der::is_subject_public_key_info(c.input)) << c.name;
    // Bytes known to be complete DER are judged alike without the walk.
    if (quendrel::engine::der::check_is_complete_der(c.input)) {
      EXPECT_EQ(quendrel::engine::der::complete_der_is_pkcs8_private_key_info(c.input), c.pkcs8) << c.name;
      EXPECT_FALSE(quendrel::engine::der::complete_der_is_subject_public_key_info(c.input)) << c.name;
    }
  }
}

TEST(Der, RecognisesSubjectPublicKeyInfo) {
  const Bytes rsa_alg = hex("06 09 2A 86 48 86 F7 0D 01 01 01 05 00");
  struct Case {
    std::string name;
    Bytes input;
    bool spki;
  };
  const Case cases[] = {
      {"RSA with NULL parameters", spki(rsa_alg), true},
      {"Ed25519 without parameters", spki(hex("06 03 2B 65 70")), true},
      {"EC with a curve", spki(hex("06 07 2A 86 48 CE 3D 02 01 06 08 2A 86 48 CE 3D 03 01 07")), true},
      {"no key", tlv(0x30, tlv(0x30, rsa_alg)), false},
      {"key as octet string", spki(rsa_alg, hex("04 01 00")), false},
      {"extra field", tlv(0x30, cat({tlv(0x30, rsa_alg), hex("03 01 00"), hex("05 00")})), false},
      {"algorithm without OID", spki(hex("05 00")), false},
      {"bad OID", spki(hex("06 02 80 01")), false},
      {"trailing byte", cat({spki(rsa_alg), hex("00")}), false},
      {"parameters not DER inside", spki(hex("06 03 2B 65 70 30 04 02 81 01 01")), false},
  };
  for (const Case& c : cases) {
    // As in the PKCS#8 test, every case must be refused by the PKCS#8 recogniser.
    EXPECT_EQ(quendrel::engine::der::is_subject_public_key_info(c.input), c.spki) << c.name;
    EXPECT_FALSE(quendrel::engine::der::is_pkcs8_private_key_info(c.input)) << c.name;
    if (quendrel::engine::der::check_is_complete_der(c.input)) {
      EXPECT_EQ(quendrel::engine::der::complete_der_is_subject_public_key_info(c.input), c.spki) << c.name;
      EXPECT_FALSE(quendrel::engine::der::complete_der_is_pkcs8_private_key_info(c.input)) << c.name;
    }
  }
}

TEST(Der, ErrorsHaveATextForm) {
  EXPECT_EQ((quendrel::engine::der::Error{ErrorKind::Truncated, 7}).text(), "Truncated { offset: 7 }");
  // The outer length 3 exceeds the two bytes that follow it, so the error is reported at the
  // SEQUENCE's own offset 0.
  auto e = quendrel::engine::der::read_single(hex("30 03 02 01"));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "LengthExceedsInput { offset: 0 }");
}

}  // namespace

namespace {

// The reader takes an optional parameters value and nothing after it.
TEST(Der, AlgorithmIdentifierTakesOptionalParametersAndNothingMore) {
  struct Case {
    const char* name;
    const char* input;
    bool ok;
    bool has_parameters;
  };
  const Case cases[] = {
      {"sha256 alone", "300b 0609 608648016503040201", true, false},
      {"rsaEncryption with NULL", "300d 0609 2a864886f70d010101 0500", true, true},
      {"a second parameters value", "300f 0609 2a864886f70d010101 0500 0500", false, false},
      {"no OID first", "3002 0500", false, false},
      {"not a SEQUENCE", "3109 0607 2a8648ce3d0201", false, false},
  };
  // hex() skips spaces, so the inputs are grouped by field for reading.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = hex(c.input);
    auto r = quendrel::engine::der::Reader::open(input);
    ASSERT_TRUE(r);
    auto alg = quendrel::engine::der::read_algorithm_identifier(*r);
    ASSERT_EQ(alg.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(alg->parameters.has_value(), c.has_parameters);
    // A successful read consumes the whole AlgorithmIdentifier and leaves the top reader empty.
    EXPECT_TRUE(r->at_end());
  }
  // The EC public-key OID with a named-curve OID as its parameters. The parameters come back as an
  // undecoded value that keeps its tag.
  const Bytes ec = hex("3013 0607 2a8648ce3d0201 0608 2a8648ce3d030107");
  auto r = quendrel::engine::der::Reader::open(ec);
  ASSERT_TRUE(r);
  auto alg = quendrel::engine::der::read_algorithm_identifier(*r);
  ASSERT_TRUE(alg);
  EXPECT_EQ(alg->algorithm.to_dotted(), "1.2.840.10045.2.1");
  ASSERT_TRUE(alg->parameters);
  EXPECT_EQ(alg->parameters->tag, quendrel::engine::der::tags::kObjectIdentifier);
}

}  // namespace
