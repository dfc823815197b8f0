// OBJECT IDENTIFIER arcs: dotted-decimal printing for arcs of any size, and
// the arc list and encoding helpers.
#include <algorithm>

#include "common/render.hpp"
#include "engine/der/der.hpp"

namespace quendrel::engine::der {
namespace {

// The first subidentifier in arcs() and 40 * first + second in encode_oid can both pass 64 bits,
// so they are held in this 128-bit type.
__extension__ typedef unsigned __int128 u128;

// One subidentifier: the octets [begin, end) in base 128.
struct Subid {
  // Half-open indices into the contents octets, not into the whole input.
  std::size_t begin, end;
};

// Splits the contents into subidentifiers; the last one may be unterminated
// when the contents are malformed, and is then dropped.
std::vector<Subid> split(ByteView c) {
  std::vector<Subid> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    // A clear top bit ends a subidentifier, so 0x86 0x48 forms one Subid {0, 2}.
    if ((c[i] & 0x80) == 0) {
      out.push_back({start, i + 1});
      start = i + 1;
    }
  }
  return out;
}

// The value when it fits in 64 bits.
std::optional<std::uint64_t> small_value(ByteView c, Subid s) {
  std::uint64_t v = 0;
  for (std::size_t i = s.begin; i < s.end; ++i) {
    // Checked before the shift: once v is above 2^57 - 1, another seven bits would overflow, so
    // any value needing more than 64 bits gives nullopt.
    if (v > (UINT64_MAX >> 7)) return std::nullopt;
    v = (v << 7) | (c[i] & 0x7F);
  }
  return v;
}

// Arbitrary precision: little-endian 32-bit limbs.
using Big = std::vector<std::uint32_t>;

// Allocates 7 bits per octet plus one spare limb for a group that straddles a limb boundary; three
// octets give 21 bits and (21 + 31) / 32 + 1 = 2 limbs.
Big big_value(ByteView c, Subid s) {
  // Pack the 7-bit groups, least significant first.
  Big v((((s.end - s.begin) * 7) + 31) / 32 + 1, 0);
  std::size_t bit = 0;
  for (std::size_t i = s.end; i-- > s.begin;) {
    const std::uint32_t g = c[i] & 0x7F;
    const std::size_t limb = bit / 32, shift = bit % 32;
    v[limb] |= g << shift;
    // A group starting at bit 26 or higher spills its high bits into the next limb; at shift 28
    // its low 4 bits land here and its top 3 at the next limb's bottom.
    if (shift > 25) v[limb + 1] |= g >> (32 - shift);
    bit += 7;
  }
  while (v.size() > 1 && v.back() == 0) v.pop_back();
  return v;
}

// Subtracts in place, carrying the borrow upward. The caller passes only values of at least 2^64,
// so the loop returns before the top limb. It does not trim, so {0, 1} minus 80 becomes {2^32 -
// 80, 0}, which append_big trims.
void big_sub_small(Big& v, std::uint32_t x) {
  std::uint64_t borrow = x;
  for (auto& limb : v) {
    const std::uint64_t cur = limb;
    if (cur >= borrow) {
      limb = static_cast<std::uint32_t>(cur - borrow);
      return;
    }
    limb = static_cast<std::uint32_t>((cur + (std::uint64_t{1} << 32)) - borrow);
    borrow = 1;
  }
}

// Takes v by value because the repeated division consumes it.
void append_big(std::string& out, Big v) {
  // Repeated division by 10^9, chunks collected least significant first.
  std::vector<std::uint32_t> chunks;
  while (!(v.size() == 1 && v[0] == 0)) {
    std::uint64_t rem = 0;
    for (std::size_t i = v.size(); i-- > 0;) {
      const std::uint64_t cur = (rem << 32) | v[i];
      v[i] = static_cast<std::uint32_t>(cur / 1'000'000'000u);
      rem = cur % 1'000'000'000u;
    }
    // Each remainder is the next nine decimal digits, least significant first.
    chunks.push_back(static_cast<std::uint32_t>(rem));
    while (v.size() > 1 && v.back() == 0) v.pop_back();
  }
  // A zero value yields no chunks and prints as a single 0.
  if (chunks.empty()) {
    out += '0';
    return;
  }
  // The top chunk prints unpadded; each lower chunk is zero-padded to nine digits, so 10^9 prints
  // as 1 followed by 000000000.
  common::append_u64(out, chunks.back());
  for (std::size_t i = chunks.size() - 1; i-- > 0;) {
    char buf[9];
    std::uint32_t x = chunks[i];
    for (int k = 8; k >= 0; --k) {
      buf[k] = static_cast<char>('0' + x % 10);
      x /= 10;
    }
    out.append(buf, 9);
  }
}

}  // namespace

std::string ObjectIdentifier::to_dotted() const {
  std::string out;
  const auto subids = split(content);
  for (std::size_t k = 0; k < subids.size(); ++k) {
    if (k > 0) out += '.';
    const auto small = small_value(content, subids[k]);
    if (k == 0) {
      // The first subidentifier holds the first two arcs: 40 * a + b.
      if (small) {
        const std::uint64_t x = *small;
        // Every value from 80 up goes to arc 2, so x = 120 prints 2.40, and 42 prints 1.2.
        const std::uint64_t first = x < 40 ? 0 : x < 80 ? 1 : 2;
        common::append_u64(out, first);
        out += '.';
        common::append_u64(out, x - first * 40);
      } else {
        // A value beyond 64 bits is at least 80, so the first arc is 2 and the second is the value
        // minus 80.
        out.append("2.");
        Big v = big_value(content, subids[k]);
        big_sub_small(v, 80);
        append_big(out, std::move(v));
      }
      continue;
    }
    if (small) common::append_u64(out, *small);
    else append_big(out, big_value(content, subids[k]));
  }
  return out;
}

std::optional<std::vector<std::uint64_t>> ObjectIdentifier::arcs() const {
  std::vector<std::uint64_t> out;
  const auto subids = split(content);
  for (std::size_t k = 0; k < subids.size(); ++k) {
    const auto small = small_value(content, subids[k]);
    if (k == 0) {
      if (!small) {
        // 2.b with b just above 2^64 - 81 still needs 65 bits here.
        const std::size_t len = subids[0].end - subids[0].begin;
        if (len > 10) return std::nullopt;  // 70 bits fit in 128
        u128 x = 0;
        for (std::size_t i = subids[0].begin; i < subids[0].end; ++i) x = (x << 7) | (content[i] & 0x7F);
        x -= 80;
        // x was at least 2^64, so subtracting 80 cannot wrap; a result still over 64 bits fails.
        if (x > UINT64_MAX) return std::nullopt;
        out.push_back(2);
        out.push_back(static_cast<std::uint64_t>(x));
        continue;
      }
      const std::uint64_t x = *small;
      const std::uint64_t first = x < 40 ? 0 : x < 80 ? 1 : 2;
      out.push_back(first);
      out.push_back(x - first * 40);
      continue;
    }
    // A later arc over 64 bits fails the whole list, whereas to_dotted still prints it.
    if (!small) return std::nullopt;
    out.push_back(*small);
  }
  return out;
}

// Each value is written in base 128, most significant group first, with the top bit set on every
// group but the last; 840 becomes 0x86 0x48. Nineteen groups hold 133 bits, enough for any u128.
std::optional<std::vector<std::uint8_t>> encode_oid(std::span<const std::uint64_t> arcs) {
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return std::nullopt;
  std::vector<std::uint8_t> out;
  auto put = [&out](u128 v) {
    std::uint8_t groups[19];
    int n = 0;
    do {
      groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
      v >>= 7;
    } while (v != 0);
    while (n-- > 0) out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
  };
  put(u128{arcs[0]} * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return out;
}

// Compares by encoding want. An invalid arc list never matches.
bool ObjectIdentifier::has_arcs(std::span<const std::uint64_t> want) const {
  const auto enc = encode_oid(want);
  return enc && std::equal(enc->begin(), enc->end(), content.begin(), content.end());
}

}  // namespace quendrel::engine::der
