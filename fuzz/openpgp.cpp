// Feeds arbitrary bytes to the OpenPGP packet and armour readers and to the
// extractor's per-item reading. The four binary readings exclude one
// another, an accepted armour body armours back to the same body, and a
// finding comes from one of the readings.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/base64.hpp"
#include "common/utf8.hpp"
#include "engine/extractors/pgp.hpp"
#include "engine/extractors/pgp_armor.hpp"
#include "engine/extractors/pgp_packets.hpp"
#include "fuzz_check.hpp"
#include "model/finding.hpp"

namespace {

// Maps an armour kind to the words of its BEGIN and END lines. MessagePart gets an empty name,
// which makes the round trip below skip it.
std::string_view type_name(quendrel::engine::extractors::openpgp::ArmorKind kind) {
  switch (kind) {
    case quendrel::engine::extractors::openpgp::ArmorKind::Message: return "MESSAGE";
    case quendrel::engine::extractors::openpgp::ArmorKind::PublicKeyBlock: return "PUBLIC KEY BLOCK";
    case quendrel::engine::extractors::openpgp::ArmorKind::PrivateKeyBlock: return "PRIVATE KEY BLOCK";
    case quendrel::engine::extractors::openpgp::ArmorKind::Signature: return "SIGNATURE";
    case quendrel::engine::extractors::openpgp::ArmorKind::MessagePart: break;
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  // Counts how many of the four binary readings accept the input; at most one may, so no byte
  // string reads as both a key set and a message, for example.
  const int binary = int{quendrel::engine::extractors::openpgp::read_transferable_public_keys(bytes).has_value()} +
                     int{quendrel::engine::extractors::openpgp::read_transferable_secret_keys(bytes).has_value()} +
                     int{quendrel::engine::extractors::openpgp::read_message(bytes).has_value()} +
                     int{quendrel::engine::extractors::openpgp::read_signatures(bytes).has_value()};
  FUZZ_CHECK(binary <= 1);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = quendrel::common::is_valid_utf8(text);
  bool armored = false;
  if (auto armor = quendrel::engine::extractors::openpgp::read_armor(text)) {
    // Armour only counts toward a finding when the whole input is valid UTF-8.
    armored = utf8;
    // The decoded body is never longer than the input it came from.
    FUZZ_CHECK(armor->body.size() <= size);
    const std::string_view type = type_name(armor->kind);
    if (!type.empty()) {
      // Rebuilds a minimal armour: BEGIN line, blank line, the body as one padded base64 line, and
      // END line. Reading it back must give the same kind and body with no headers, whatever
      // headers or line layout the input had.
      const std::string again =
          "-----BEGIN PGP " + std::string(type) + "-----\n\n" +
          quendrel::common::base64_encode(armor->body, quendrel::common::Base64Alphabet::Standard, true) +
          "\n-----END PGP " + std::string(type) + "-----\n";
      auto reread = quendrel::engine::extractors::openpgp::read_armor(again);
      FUZZ_CHECK(reread.has_value());
      FUZZ_CHECK(reread->kind == armor->kind && reread->body == armor->body && reread->headers.empty());
    }
  }

  const auto finding = quendrel::engine::extractors::PgpMatchAndExtract::extract_from_bytes(bytes);
  // A finding needs either exactly one binary reading or armour over UTF-8 text.
  if (finding) FUZZ_CHECK(binary == 1 || armored);
  // A binary reading that succeeds always yields a finding.
  if (binary == 1) FUZZ_CHECK(finding != nullptr);
  return 0;
}
