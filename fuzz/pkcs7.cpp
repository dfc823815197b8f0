// The PKCS#7 decoder on arbitrary bytes: it never crashes and always comes
// back with a PKCS#7 finding or none; its JSON stays well formed enough to
// write.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "common/render.hpp"
#include "engine/extractors/pkcs7.hpp"
#include "fuzz_check.hpp"
#include "model/finding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quendrel::engine::extractors::Pkcs7MatchAndExtract;
  auto finding = Pkcs7MatchAndExtract::extract_from_der(std::span(data, size));
  if (finding) {
    const auto* file = finding->as_file_metadata();
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::holds_alternative<quendrel::model::CryptographicMetadata::Pkcs7>(file->value));
    FUZZ_CHECK(!quendrel::common::to_json(*file).empty());
  }
  return 0;
}
