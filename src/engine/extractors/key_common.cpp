/*
 * Wraps metadata as an owned finding and reads the PKCS#8 PrivateKeyInfo and SubjectPublicKeyInfo
 * envelopes. Both decoders first run a structural check over the whole input, then walk the same
 * bytes with der::Reader. The results are views into the input, so the input must outlive them.
 */
#include "engine/extractors/key_common.hpp"

#include <memory>
#include <utility>
#include <variant>

#include "engine/split.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors::key_common {

engine::Finding make_finding(model::CryptographicMetadata metadata) {
  return std::make_unique<model::OnPremCryptographicMetadata>(std::move(metadata));
}

// A null finding means nothing was found, which is distinct from an error.
engine::ExtractResult no_finding() { return engine::Finding{}; }

std::optional<PrivateKeyInfo> decode_private_key_info(ByteView bytes) {
  // The structural check covers the whole input, attributes included.
  if (!der::is_pkcs8_private_key_info(bytes)) return std::nullopt;
  auto top = der::Reader::open(bytes);
  if (!top) return std::nullopt;
  auto info = top->read_sequence();
  if (!info) return std::nullopt;
  auto version = info->read_integer();
  if (!version) return std::nullopt;
  // A version too large for 64 bits rejects the key. The value is not compared with 0 or 1 here.
  auto v = version->to_u64();
  if (!v) return std::nullopt;
  auto alg = der::read_algorithm_identifier(*info);
  if (!alg) return std::nullopt;
  auto key = info->read_octet_string();
  if (!key) return std::nullopt;
  PrivateKeyInfo out{*v, *alg, *key, std::nullopt};
  // DER fixes the order: attributes ([0], constructed) must be read before publicKey ([1],
  // primitive). Each read_optional fails only on a malformed element and gives an empty inner
  // value when the element is absent.
  auto attrs = info->read_optional(der::Tag::context(0, true));
  if (!attrs) return std::nullopt;
  auto public_key = info->read_optional(der::Tag::context(1, false));
  if (!public_key) return std::nullopt;
  if (*public_key) {
    auto bits = der::decode_bit_string(**public_key);
    if (!bits) return std::nullopt;
    out.public_key = *bits;
  }
  // Finishing both readers rejects trailing bytes, whether inside the sequence or after it.
  if (!info->finish() || !top->finish()) return std::nullopt;
  return out;
}

std::optional<der::AlgorithmIdentifier> subject_public_key_algorithm(ByteView bytes) {
  if (!der::is_subject_public_key_info(bytes)) return std::nullopt;
  auto top = der::Reader::open(bytes);
  if (!top) return std::nullopt;
  auto spki = top->read_sequence();
  if (!spki) return std::nullopt;
  auto alg = der::read_algorithm_identifier(*spki);
  if (!alg) return std::nullopt;
  // Only the algorithm is read. The rest of the input is left unread and unfinished, and rests on
  // the structural check made at the start.
  return *alg;
}

bool oid_is(const der::ObjectIdentifier& oid, std::initializer_list<std::uint64_t> arcs) { return oid.has_arcs(arcs); }

}  // namespace quendrel::engine::extractors::key_common
