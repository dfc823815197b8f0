// The strict DER reader: whole-input checks, and every typed decoder on
// every value found.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/der/der.hpp"
#include "fuzz_check.hpp"

namespace der = scanner_core_common_impls::der;

namespace {

void decode_everything(const der::Tlv& tlv) {
  if (auto i = der::decode_integer(tlv)) {
    (void)i->to_u64();
    (void)i->to_i64();
    if (auto u = i->unsigned_bytes(); u && u->size() <= 8) FUZZ_CHECK(i->to_u64().has_value());
  }
  (void)der::decode_boolean(tlv);
  (void)der::decode_null(tlv);
  if (auto oid = der::decode_oid(tlv)) {
    const std::string text = oid->to_dotted();
    FUZZ_CHECK(!text.empty());
    // Arcs that fit come back to the same encoding.
    if (auto arcs = oid->arcs()) {
      auto again = der::encode_oid(*arcs);
      FUZZ_CHECK(again && std::equal(again->begin(), again->end(), oid->content.begin(), oid->content.end()));
    }
  }
  (void)der::decode_octet_string(tlv);
  (void)der::decode_bit_string(tlv);
  (void)der::decode_utf8_string(tlv);
  (void)der::decode_printable_string(tlv);
  (void)der::decode_ia5_string(tlv);
  if (auto t = der::decode_utc_time(tlv)) (void)t->unix_seconds();
  if (auto t = der::decode_generalized_time(tlv)) (void)t->unix_seconds();
}

void walk(der::Reader r) {
  while (!r.at_end()) {
    const auto tag = r.peek_tag();
    auto tlv = r.read_any();
    FUZZ_CHECK(tag.has_value() == tlv.has_value());
    if (!tlv) return;
    FUZZ_CHECK(*tag == tlv->tag);
    if (tlv->tag.constructed) {
      const auto sorted = der::set_of_elements_sorted(*tlv);
      const auto checked = der::set_of_elements(*tlv);
      if (sorted) {
        for (std::size_t i = 1; i < sorted->size(); ++i)
          FUZZ_CHECK(der::compare_set_of_encodings((*sorted)[i - 1].encoding, (*sorted)[i].encoding) <= 0);
        // Elements already in order come back unchanged from the sort.
        if (checked) {
          FUZZ_CHECK(checked->size() == sorted->size());
          for (std::size_t i = 0; i < sorted->size(); ++i)
            FUZZ_CHECK((*checked)[i].encoding.data() == (*sorted)[i].encoding.data());
        }
      } else {
        FUZZ_CHECK(!checked);
      }
      if (auto inner = tlv->open()) walk(*inner);
    } else {
      decode_everything(*tlv);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const der::ByteView bytes(data, size);
  const bool complete = der::check_is_complete_der(bytes);
  if (complete) {
    auto single = der::read_single(bytes);
    FUZZ_CHECK(single && single->encoding.size() == size);
  }
  if (der::is_pkcs8_private_key_info(bytes)) FUZZ_CHECK(complete);
  if (der::is_subject_public_key_info(bytes)) FUZZ_CHECK(complete && !der::is_pkcs8_private_key_info(bytes));
  if (auto r = der::Reader::open(bytes)) walk(*r);
  return 0;
}
