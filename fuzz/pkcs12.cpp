// The PFX reader: the strict decode of the PFX, its authenticated safe and
// its MAC.
#include <cstdint>
#include <variant>

#include "common/render.hpp"
#include "engine/der/der.hpp"
#include "engine/extractors/pkcs12.hpp"
#include "fuzz_check.hpp"
#include "model/finding.hpp"

namespace impls = scanner_core_common_impls;
namespace fsm = fs_scan_models;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const impls::ByteView bytes(data, size);
  const auto decoded = impls::Pkcs12MatchAndExtract::decode(bytes);
  if (decoded) {
    FUZZ_CHECK(impls::der::check_is_complete_der(bytes));
    if (decoded->mac_data) FUZZ_CHECK(decoded->mac_data->digest.size() < size);
  }
  const auto r = impls::Pkcs12MatchAndExtract::extract_from_der(bytes);
  FUZZ_CHECK(r.has_value());
  FUZZ_CHECK(decoded.has_value() == (*r != nullptr));
  if (*r) {
    const auto* file = (*r)->as_file_metadata();
    FUZZ_CHECK(file != nullptr && std::holds_alternative<fsm::CryptographicMetadata::Pkcs12>(file->value));
    FUZZ_CHECK(!common::to_json(**r).empty());
  }
  return 0;
}
