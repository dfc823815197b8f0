/*
 * Turns the DER content octets of an object identifier into dotted-decimal text, and maps
 * identifiers of a fixed named-curve table to curve kinds. read_arc decodes one base-128 arc,
 * keeping it in 64 bits while it fits and otherwise keeping every digit so BigArc can rebuild and
 * print it in base 10^9. from_oid matches five shared prefixes plus one final octet against the
 * rows. Anything else becomes Unlisted holding a copy of the bytes, which to_metadata_curve prints
 * through oid_dotted_text.
 */
#include "engine/decoding/curves.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace quendrel::engine::decoding {

namespace {

// An unsigned number of any size, kept in base 10^9 limbs (least significant
// first), just enough to print an arc that does not fit 64 bits.
class BigArc {
 public:
  // The do-while gives 0 one limb, so limbs_ is never empty, and append_to relies on that when it
  // reads back().
  explicit BigArc(std::uint64_t v) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(v % kBase));
      v /= kBase;
    } while (v != 0);
  }
  // Multiplies by `mul` and adds `add`. With limb 999999999, mul 128 and add 5, x is 127999999877,
  // so the limb becomes 999999877 and carry 127 opens a new limb.
  void mul_add(std::uint32_t mul, std::uint32_t add) {
    std::uint64_t carry = add;
    for (auto& limb : limbs_) {
      std::uint64_t x = std::uint64_t{limb} * mul + carry;
      limb = static_cast<std::uint32_t>(x % kBase);
      carry = x / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }
  // Only called with a value known to be at least `v` (v < 10^9).
  void sub_small(std::uint32_t v) {
    // The borrow starts as v and stops at the first limb that covers it. Because limb >= 0 and v <
    // 10^9, x + kBase is always positive. At least one limb survives the trim.
    std::int64_t borrow = v;
    for (auto& limb : limbs_) {
      std::int64_t x = std::int64_t{limb} - borrow;
      if (x >= 0) {
        limb = static_cast<std::uint32_t>(x);
        borrow = 0;
        break;
      }
      limb = static_cast<std::uint32_t>(x + kBase);
      borrow = 1;
    }
    while (limbs_.size() > 1 && limbs_.back() == 0) limbs_.pop_back();
  }
  // The top limb is printed bare and every lower limb is padded to nine digits, so limbs {5, 12}
  // print as "12000000005".
  void append_to(std::string& out) const {
    common::append_u64(out, limbs_.back());
    for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
      std::string digits;
      common::append_u64(digits, limbs_[i]);
      out.append(9 - digits.size(), '0');
      out += digits;
    }
  }

 private:
  static constexpr std::uint32_t kBase = 1'000'000'000;
  std::vector<std::uint32_t> limbs_;
};

// One arc of the encoding, read from `pos`: small arcs as a plain number,
// larger ones in a BigArc.
struct Arc {
  // This holds the value only while `large` is false.
  std::uint64_t small = 0;
  std::vector<std::uint8_t> digits;  // base-128 digits when the arc is large
  bool large = false;
};

// Reads octets up to and including the first one with the top bit clear, or to the end. `pos` is
// left just past them. For example, 0x86 0x48 gives 6 * 128 + 72 = 840.
Arc read_arc(OidContent oid, std::size_t& pos) {
  Arc arc;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 57;  // small * 128 + 127 still fits
  while (pos < oid.size()) {
    std::uint8_t b = oid[pos++];
    arc.digits.push_back(b & 0x7F);
    if (!arc.large) {
      // The test runs before the shift, so a value below 2^57 shifted once stays below 2^64. From
      // then on only `digits` grows.
      if (arc.small >= kLimit) {
        arc.large = true;
      } else {
        arc.small = (arc.small << 7) | (b & 0x7F);
      }
    }
    if ((b & 0x80) == 0) break;
  }
  return arc;
}

// Rebuilds the arc from every base-128 digit by Horner's rule, once 64 bits cannot hold it.
BigArc big_of(const Arc& arc) {
  BigArc big(0);
  for (std::uint8_t d : arc.digits) big.mul_add(128, d);
  return big;
}

void append_arc(std::string& out, const Arc& arc) {
  if (arc.large) {
    big_of(arc).append_to(out);
  } else {
    common::append_u64(out, arc.small);
  }
}

}  // namespace

std::string oid_dotted_text(OidContent oid) {
  std::string out;
  std::size_t pos = 0;
  if (oid.empty()) return out;
  // The first encoded arc holds the first two: 40 * first + second.
  Arc first = read_arc(oid, pos);
  // Values below 80 split by 40, so 0x2B (43) gives "1.3". Every value from 80 up belongs to first
  // arc 2, so 0x67 (103) gives "2.23", and the second arc may exceed 39.
  if (!first.large && first.small < 80) {
    common::append_u64(out, first.small / 40);
    out += '.';
    common::append_u64(out, first.small % 40);
  } else {
    out += "2.";
    if (first.large) {
      BigArc big = big_of(first);
      // A large arc is at least 2^57, so subtracting 80 never underflows.
      big.sub_small(80);
      big.append_to(out);
    } else {
      common::append_u64(out, first.small - 80);
    }
  }
  // The rest of the arcs are read one after another until the bytes run out, whether or not the
  // last one is cut short.
  while (pos < oid.size()) {
    out += '.';
    append_arc(out, read_arc(oid, pos));
  }
  return out;
}

namespace {

using model::Curve;

// The table's identifiers share five prefixes; each row adds one last arc
// below 128, so it is one more content octet.
enum Group : std::uint8_t { kPrime, kSec2, kChar2, kWtls, kBrainpool };

// `bytes` is zero-padded to eight, and only the first `size` of them belong to the prefix.
struct Prefix {
  std::array<std::uint8_t, 8> bytes;
  std::uint8_t size;
};
// The order must match the Group values, because from_oid compares each row's group with this
// array's index.
constexpr std::array<Prefix, 5> kPrefixes = {{
    {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01}, 7},        // 1.2.840.10045.3.1
    {{0x2B, 0x81, 0x04, 0x00}, 4},                          // 1.3.132.0
    {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x00}, 7},        // 1.2.840.10045.3.0
    {{0x67, 0x2B, 0x01, 0x04}, 4},                          // 2.23.43.1.4
    {{0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01}, 8},  // 1.3.36.3.3.2.8.1.1
}};

struct Row {
  Group group;
  std::uint8_t arc;
  Curve::Kind curve;
};

#define ROW(group, arc, name) \
  Row { group, arc, Curve::name }
// Every arc is below 128, so it is a single content octet, and each (group, arc) pair appears
// once.
constexpr Row kRows[] = {
    ROW(kPrime, 1, Prime192V1),
    ROW(kPrime, 2, Prime192V2),
    ROW(kPrime, 3, Prime192V3),
    ROW(kPrime, 4, Prime239V1),
    ROW(kPrime, 5, Prime239V2),
    ROW(kPrime, 6, Prime239V3),
    ROW(kPrime, 7, Prime256V1),
    ROW(kSec2, 1, AnsiT163K1),
    ROW(kSec2, 2, AnsiT163R1),
    ROW(kSec2, 3, AnsiT239K1),
    ROW(kSec2, 4, SecT113R1),
    ROW(kSec2, 5, SecT113R2),
    ROW(kSec2, 6, SecP112R1),
    ROW(kSec2, 7, SecP112R2),
    ROW(kSec2, 8, AnsiP160R1),
    ROW(kSec2, 9, AnsiP160K1),
    ROW(kSec2, 10, AnsiP256K1),
    ROW(kSec2, 15, AnsiT163R2),
    ROW(kSec2, 16, AnsiT283K1),
    ROW(kSec2, 17, AnsiT283R1),
    ROW(kSec2, 22, SecT131R1),
    ROW(kSec2, 23, SecT131R2),
    ROW(kSec2, 24, AnsiT193R1),
    ROW(kSec2, 25, AnsiT193R2),
    ROW(kSec2, 26, AnsiT233K1),
    ROW(kSec2, 27, AnsiT233R1),
    ROW(kSec2, 28, SecP128R1),
    ROW(kSec2, 29, SecP128R2),
    ROW(kSec2, 30, AnsiP160R2),
    ROW(kSec2, 31, AnsiP192K1),
    ROW(kSec2, 32, AnsiP224K1),
    ROW(kSec2, 33, AnsiP224R1),
    ROW(kSec2, 34, AnsiP384R1),
    ROW(kSec2, 35, AnsiP521R1),
    ROW(kSec2, 36, AnsiT409K1),
    ROW(kSec2, 37, AnsiT409R1),
    ROW(kSec2, 38, AnsiT571K1),
    ROW(kSec2, 39, AnsiT571R1),
    ROW(kChar2, 1, C2Pnb163V1),
    ROW(kChar2, 2, C2Pnb163V2),
    ROW(kChar2, 3, C2Pnb163V3),
    ROW(kChar2, 4, C2Pnb176W1),
    ROW(kChar2, 5, C2Tnb191V1),
    ROW(kChar2, 6, C2Tnb191V2),
    ROW(kChar2, 7, C2Tnb191V3),
    ROW(kChar2, 8, C2Onb191V4),
    ROW(kChar2, 9, C2Onb191V5),
    ROW(kChar2, 10, C2Pnb208W1),
    ROW(kChar2, 11, C2Tnb239V1),
    ROW(kChar2, 12, C2Tnb239V2),
    ROW(kChar2, 13, C2Tnb239V3),
    ROW(kChar2, 14, C2Onb239V4),
    ROW(kChar2, 15, C2Onb239V5),
    ROW(kChar2, 16, C2Pnb272W1),
    ROW(kChar2, 17, C2Pnb304W1),
    ROW(kChar2, 18, C2Tnb359V1),
    ROW(kChar2, 19, C2Pnb368W1),
    ROW(kChar2, 20, C2Tnb431R1),
    ROW(kWtls, 1, WapWsgIdmEcidWtls1),
    ROW(kWtls, 3, WapWsgIdmEcidWtls3),
    ROW(kWtls, 4, WapWsgIdmEcidWtls4),
    ROW(kWtls, 5, WapWsgIdmEcidWtls5),
    ROW(kWtls, 6, WapWsgIdmEcidWtls6),
    ROW(kWtls, 7, WapWsgIdmEcidWtls7),
    ROW(kWtls, 8, WapWsgIdmEcidWtls8),
    ROW(kWtls, 9, WapWsgIdmEcidWtls9),
    ROW(kWtls, 10, WapWsgIdmEcidWtls10),
    ROW(kWtls, 11, WapWsgIdmEcidWtls11),
    ROW(kWtls, 12, WapWsgIdmEcidWtls12),
    ROW(kBrainpool, 1, BrainpoolP160R1),
    ROW(kBrainpool, 2, BrainpoolP160T1),
    ROW(kBrainpool, 3, BrainpoolP192R1),
    ROW(kBrainpool, 4, BrainpoolP192T1),
    ROW(kBrainpool, 5, BrainpoolP224R1),
    ROW(kBrainpool, 6, BrainpoolP224T1),
    ROW(kBrainpool, 7, BrainpoolP256R1),
    ROW(kBrainpool, 8, BrainpoolP256T1),
    ROW(kBrainpool, 9, BrainpoolP320R1),
    ROW(kBrainpool, 10, BrainpoolP320T1),
    ROW(kBrainpool, 11, BrainpoolP384R1),
    ROW(kBrainpool, 12, BrainpoolP384T1),
    ROW(kBrainpool, 13, BrainpoolP512R1),
    ROW(kBrainpool, 14, BrainpoolP512T1),
};
#undef ROW

}  // namespace

// The length must be exactly the prefix plus one octet. For example, 2B 81 04 00 22 matches the
// kSec2 prefix with arc 34 and gives AnsiP384R1. Each matching prefix scans every row.
EcCurve EcCurve::from_oid(OidContent oid) {
  for (std::size_t g = 0; g < kPrefixes.size(); ++g) {
    const Prefix& p = kPrefixes[g];
    if (oid.size() != std::size_t{p.size} + 1) continue;
    if (!std::equal(p.bytes.begin(), p.bytes.begin() + p.size, oid.begin())) continue;
    std::uint8_t arc = oid.back();  // a set top bit means a cut-short arc: no row has one
    for (const Row& row : kRows)
      if (row.group == g && row.arc == arc) return EcCurve(row.curve);
  }
  // The copy keeps the bytes for later printing. Two Unlisted values compare equal only when their
  // bytes do.
  EcCurve unlisted(Unlisted);
  unlisted.oid_.assign(oid.begin(), oid.end());
  return unlisted;
}

model::Curve EcCurve::to_metadata_curve() const {
  // Named kinds carry no identifier, so only Unlisted needs the dotted text.
  if (kind_ == Unlisted) return Curve::other(oid_dotted_text(oid_));
  return Curve(kind_);
}

}  // namespace quendrel::engine::decoding
