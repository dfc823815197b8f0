// The trusted-certificate path on arbitrary bytes: the trust-section decoder
// alone, then the whole operation on the input as raw file contents.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/extractors/trusted_cert.hpp"
#include "fuzz_check.hpp"
#include "model/finding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendrel::engine;
  using namespace quendrel::engine::extractors;
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto usage = TrustedCertMatchAndExtract::decode_trust_section(bytes)) {
    // Every usage came from an identifier within the input.
    const std::size_t listed = (usage->allowed_usages ? usage->allowed_usages->size() : 0) +
                               (usage->rejected_usages ? usage->rejected_usages->size() : 0);
    FUZZ_CHECK(listed * 2 <= size);
  }
  auto result = TrustedCertMatchAndExtract::operation("fuzz", RawBytes{bytes});
  (void)result;
  return 0;
}
