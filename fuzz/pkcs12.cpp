// The PFX reader: the strict decode of the PFX, its authenticated safe and
// its MAC.
#include <cstdint>
#include <variant>

#include "common/render.hpp"
#include "engine/der/der.hpp"
#include "engine/extractors/pkcs12.hpp"
#include "fuzz_check.hpp"
#include "model/finding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quendrel::engine::ByteView bytes(data, size);
  const auto decoded = quendrel::engine::extractors::Pkcs12MatchAndExtract::decode(bytes);
  // A PFX that decodes strictly must be one complete DER value. Its MAC digest lies inside that
  // value, so it is shorter than the input.
  if (decoded) {
    FUZZ_CHECK(quendrel::engine::der::check_is_complete_der(bytes));
    if (decoded->mac_data) FUZZ_CHECK(decoded->mac_data->digest.size() < size);
  }
  // extract_from_der must always return a value, with a finding exactly when decode succeeds. That
  // finding must be a Pkcs12 file finding that renders to non-empty JSON.
  const auto r = quendrel::engine::extractors::Pkcs12MatchAndExtract::extract_from_der(bytes);
  FUZZ_CHECK(r.has_value());
  FUZZ_CHECK(decoded.has_value() == (*r != nullptr));
  if (*r) {
    const auto* file = (*r)->as_file_metadata();
    FUZZ_CHECK(file != nullptr && std::holds_alternative<quendrel::model::CryptographicMetadata::Pkcs12>(file->value));
    FUZZ_CHECK(!quendrel::common::to_json(**r).empty());
  }
  return 0;
}
