// base64 decoding: whatever decodes is the one encoding of its bytes.
#include <cstdint>
#include <string_view>

#include "common/base64.hpp"
#include "fuzz_check.hpp"

using quendrel::common::Base64Alphabet;
using quendrel::common::Base64Padding;

// Each of the six alphabet and padding pairs decodes the same text. Whenever one accepts it,
// encoding the decoded bytes back must reproduce the text exactly, so under one setting no two
// texts decode to the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
    for (auto padding : {Base64Padding::Required, Base64Padding::Forbidden, Base64Padding::Optional}) {
      auto bytes = quendrel::common::base64_decode(text, alphabet, padding);
      if (!bytes) continue;
      // The re-encoding is padded when the text ended in '=' or padding was required; an Optional
      // or Forbidden decode of unpadded text re-encodes unpadded.
      const bool padded = text.ends_with('=') || (padding == Base64Padding::Required);
      FUZZ_CHECK(quendrel::common::base64_encode(*bytes, alphabet, padded) == text);
    }
  }
  return 0;
}
