// Whole-input checks: one complete DER value, and the two key containers
// that decide which key decoders may see a value; and the AlgorithmIdentifier
// both containers and the certificate structures carry.
#include "engine/der/der.hpp"

namespace quendrel::engine::der {
namespace {

// Walks every constructed value's contents. Depth is bounded by Tlv::open.
bool walk(Reader& r) {
  while (!r.at_end()) {
    auto tlv = r.read_any();
    if (!tlv) return false;
    if (tlv->tag.constructed) {
      auto inner = tlv->open();
      if (!inner || !walk(*inner)) return false;
    }
  }
  return true;
}

// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER,
//                                    parameters ANY DEFINED BY algorithm OPTIONAL }
bool algorithm_identifier(Reader& r) {
  auto seq = r.read_sequence();
  if (!seq || !seq->read_oid()) return false;
  if (!seq->at_end() && !seq->read_any()) return false;
  return seq->at_end();
}

// Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF AttributeValue }
bool attributes(const Tlv& set) {
  auto elements = set_of_elements(set);
  if (!elements) return false;
  for (const Tlv& attr : *elements) {
    if (attr.tag != tags::kSequence) return false;
    auto seq = attr.open();
    if (!seq || !seq->read_oid()) return false;
    auto values = seq->read(tags::kSet);
    if (!values || !set_of_elements(*values) || !seq->at_end()) return false;
  }
  return true;
}

}  // namespace

bool check_is_complete_der(ByteView bytes) {
  auto tlv = read_single(bytes);
  if (!tlv) return false;
  if (!tlv->tag.constructed) return true;
  auto inner = tlv->open();
  return inner && walk(*inner);
}

namespace {

// The fields of each container, read without walking the values inside
// them; the callers below add the walk only once these fit, since most
// values they are asked about are something else.
bool spki_fields(ByteView bytes) {
  auto top = Reader::open(bytes);
  if (!top) return false;
  auto spki = top->read_sequence();
  if (!spki || !algorithm_identifier(*spki) || !spki->read_bit_string()) return false;
  return spki->at_end() && top->at_end();
}

bool pkcs8_fields(ByteView bytes) {
  auto top = Reader::open(bytes);
  if (!top) return false;
  auto info = top->read_sequence();
  if (!info) return false;
  // Version: v1 (0) of RFC 5208, or v2 (1) of RFC 5958.
  auto version = info->read_integer();
  if (!version) return false;
  const auto v = version->to_u64();
  if (!v || *v > 1) return false;
  if (!algorithm_identifier(*info) || !info->read_octet_string()) return false;
  // attributes [0] IMPLICIT Attributes OPTIONAL
  auto attrs = info->read_optional(Tag::context(0, true));
  if (!attrs) return false;
  if (*attrs && !attributes(**attrs)) return false;
  // publicKey [1] IMPLICIT BIT STRING OPTIONAL
  auto public_key = info->read_optional(Tag::context(1, false));
  if (!public_key) return false;
  if (*public_key && !decode_bit_string(**public_key)) return false;
  return info->at_end() && top->at_end();
}

}  // namespace

bool is_subject_public_key_info(ByteView bytes) { return spki_fields(bytes) && check_is_complete_der(bytes); }
bool is_pkcs8_private_key_info(ByteView bytes) { return pkcs8_fields(bytes) && check_is_complete_der(bytes); }
bool complete_der_is_subject_public_key_info(ByteView complete) { return spki_fields(complete); }
bool complete_der_is_pkcs8_private_key_info(ByteView complete) { return pkcs8_fields(complete); }

Result<AlgorithmIdentifier> read_algorithm_identifier(Reader& r) {
  auto seq = r.read_sequence();
  if (!seq) return std::unexpected(seq.error());
  auto oid = seq->read_oid();
  if (!oid) return std::unexpected(oid.error());
  AlgorithmIdentifier out{*oid, std::nullopt};
  if (!seq->at_end()) {
    auto params = seq->read_any();
    if (!params) return std::unexpected(params.error());
    out.parameters = *params;
  }
  if (auto end = seq->finish(); !end) return std::unexpected(end.error());
  return out;
}

}  // namespace quendrel::engine::der
