// Feeds arbitrary bytes to the JOSE reader, its first-bytes patterns and the
// JOSE extractor's item reader. Nothing may crash or hang; the item reader
// never fails; a parsed key always wins over a token reading; a token finding
// has the kind its part count says and carries exactly the text after the
// last "."; and the patterns only match texts that hold their delimiters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "engine/extractors/jose.hpp"
#include "engine/extractors/jose_patterns.hpp"
#include "engine/extractors/jose_reader.hpp"
#include "fuzz_check.hpp"
#include "model/finding.hpp"

namespace jose = scanner_core_common_impls::jose;
namespace m = fs_scan_models;
using scanner_core_common_impls::JoseMatchAndExtract;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (scanner_core_common_impls::JSON_OBJECT_REGEX.is_match(text)) {
    FUZZ_CHECK(text.find('{') != std::string_view::npos && text.find(':') != std::string_view::npos);
  }
  if (scanner_core_common_impls::JWT_REGEX.is_match(text)) {
    FUZZ_CHECK(std::ranges::count(text, '.') >= 2);
  }

  const auto key = jose::parse_jwk(text);
  const auto header = jose::decode_compact_header(text);
  const auto result = JoseMatchAndExtract::extract_from_bytes(std::span<const std::uint8_t>(data, size));
  FUZZ_CHECK(result.has_value());
  FUZZ_CHECK((*result != nullptr) == (key || header));
  if (!*result) return 0;

  const m::CryptographicMetadata* finding = (*result)->as_file_metadata();
  FUZZ_CHECK(finding != nullptr);
  if (key) {
    FUZZ_CHECK(std::holds_alternative<m::CryptographicMetadata::SymmetricKey>(finding->value));
    return 0;
  }
  const auto* jwt = std::get_if<m::CryptographicMetadata::Jwt>(&finding->value);
  FUZZ_CHECK(jwt != nullptr);
  const auto dots = std::ranges::count(text, '.');
  FUZZ_CHECK(dots == 2 || dots == 4);
  const bool jws = std::holds_alternative<m::JwtHeader::JwsHeader>(jwt->value.header.value);
  FUZZ_CHECK(jws == (dots == 2));
  FUZZ_CHECK(jws || std::holds_alternative<m::JwtHeader::JweHeader>(jwt->value.header.value));
  const std::string_view last = text.substr(text.rfind('.') + 1);
  FUZZ_CHECK(std::ranges::equal(jwt->value.signature, last, [](std::uint8_t a, char b) {
    return a == static_cast<std::uint8_t>(b);
  }));
  return 0;
}
