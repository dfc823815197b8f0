// The PEM splitter; every block it returns survives being written out again
// and split once more.
#include <cstdint>
#include <string>

#include "common/base64.hpp"
#include "engine/pem.hpp"
#include "fuzz_check.hpp"

using quendrel::engine::split_pem_segments_raw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto blocks = split_pem_segments_raw(std::span<const std::uint8_t>(data, size));
  // A failed split must carry a non-empty message.
  if (!blocks) {
    FUZZ_CHECK(!blocks.error().empty());
    return 0;
  }
  // Writes every block back as PEM: BEGIN line, any headers and a blank line, the body as padded
  // base64 in lines of 64, and END line. For example, 100 content bytes give 136 characters,
  // written as lines of 64, 64 and 8.
  std::string text;
  for (const auto& b : *blocks) {
    text += "-----BEGIN " + b.label + "-----\n";
    if (!b.headers.empty()) text += b.headers + "\n\n";
    const std::string body =
        quendrel::common::base64_encode(b.contents, quendrel::common::Base64Alphabet::Standard, true);
    for (std::size_t i = 0; i < body.size(); i += 64) text += body.substr(i, 64) + "\n";
    text += "-----END " + b.label + "-----\n";
  }
  auto again = split_pem_segments_raw(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  FUZZ_CHECK(again);
  // Splitting the rewritten text must give back equal blocks in the same order.
  FUZZ_CHECK(*again == *blocks);
  return 0;
}
