// The strict DER reader: whole-input checks, and every typed decoder on
// every value found.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/der/der.hpp"
#include "fuzz_check.hpp"

namespace {

// Tries every primitive decoder on one primitive value. Most results are dropped because the aim
// is only that none of them crashes; the integer and OID decoders also get round-trip checks.
void decode_everything(const quendrel::engine::der::Tlv& tlv) {
  if (auto i = quendrel::engine::der::decode_integer(tlv)) {
    (void)i->to_u64();
    (void)i->to_i64();
    // An integer whose unsigned magnitude is at most eight bytes, so at most 2^64-1, must convert
    // to u64.
    if (auto u = i->unsigned_bytes(); u && u->size() <= 8) FUZZ_CHECK(i->to_u64().has_value());
  }
  (void)quendrel::engine::der::decode_boolean(tlv);
  (void)quendrel::engine::der::decode_null(tlv);
  if (auto oid = quendrel::engine::der::decode_oid(tlv)) {
    const std::string text = oid->to_dotted();
    FUZZ_CHECK(!text.empty());
    // Arcs that fit come back to the same encoding.
    if (auto arcs = oid->arcs()) {
      auto again = quendrel::engine::der::encode_oid(*arcs);
      // The comparison is against the decoded OID's content bytes, so the re-encoding is checked
      // without tag and length.
      FUZZ_CHECK(again && std::equal(again->begin(), again->end(), oid->content.begin(), oid->content.end()));
    }
  }
  (void)quendrel::engine::der::decode_octet_string(tlv);
  (void)quendrel::engine::der::decode_bit_string(tlv);
  (void)quendrel::engine::der::decode_utf8_string(tlv);
  (void)quendrel::engine::der::decode_printable_string(tlv);
  (void)quendrel::engine::der::decode_ia5_string(tlv);
  if (auto t = quendrel::engine::der::decode_utc_time(tlv)) (void)t->unix_seconds();
  if (auto t = quendrel::engine::der::decode_generalized_time(tlv)) (void)t->unix_seconds();
}

// Reads values one after another until this reader is exhausted, recursing into each constructed
// value through its own reader. A failed read ends this level, and the remaining bytes are not
// walked.
void walk(quendrel::engine::der::Reader r) {
  while (!r.at_end()) {
    const auto tag = r.peek_tag();
    auto tlv = r.read_any();
    // peek_tag and read_any must agree on whether a value starts here and on its tag.
    FUZZ_CHECK(tag.has_value() == tlv.has_value());
    if (!tlv) return;
    FUZZ_CHECK(*tag == tlv->tag);
    if (tlv->tag.constructed) {
      // Both SET OF views are asked of every constructed value, whatever its tag. The sorted one
      // must be in non-decreasing encoding order, and the unsorted one may succeed only when the
      // sorted one does.
      const auto sorted = quendrel::engine::der::set_of_elements_sorted(*tlv);
      const auto checked = quendrel::engine::der::set_of_elements(*tlv);
      if (sorted) {
        for (std::size_t i = 1; i < sorted->size(); ++i)
          FUZZ_CHECK(
              quendrel::engine::der::compare_set_of_encodings((*sorted)[i - 1].encoding, (*sorted)[i].encoding) <= 0);
        // Elements already in order come back unchanged from the sort.
        if (checked) {
          FUZZ_CHECK(checked->size() == sorted->size());
          // Data pointers are compared, not bytes, so each element must be the same span in both
          // views; this also holds for duplicates with equal bytes.
          for (std::size_t i = 0; i < sorted->size(); ++i)
            FUZZ_CHECK((*checked)[i].encoding.data() == (*sorted)[i].encoding.data());
        }
      } else {
        FUZZ_CHECK(!checked);
      }
      // When opening the content fails, its inside is not walked.
      if (auto inner = tlv->open()) walk(*inner);
    } else {
      decode_everything(*tlv);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quendrel::engine::der::ByteView bytes(data, size);
  // Input that is complete DER must read back as one value covering every byte.
  const bool complete = quendrel::engine::der::check_is_complete_der(bytes);
  if (complete) {
    auto single = quendrel::engine::der::read_single(bytes);
    FUZZ_CHECK(single && single->encoding.size() == size);
  }
  // Either structure recogniser accepting the input implies it is complete DER, and the two
  // recognisers never both accept it.
  if (quendrel::engine::der::is_pkcs8_private_key_info(bytes)) FUZZ_CHECK(complete);
  if (quendrel::engine::der::is_subject_public_key_info(bytes))
    FUZZ_CHECK(complete && !quendrel::engine::der::is_pkcs8_private_key_info(bytes));
  // The walk runs whether or not the input is complete, so values before any trailing or truncated
  // bytes are still decoded.
  if (auto r = quendrel::engine::der::Reader::open(bytes)) walk(*r);
  return 0;
}
