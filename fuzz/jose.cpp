// Feeds arbitrary bytes to the JOSE reader, its first-bytes patterns and the
// JOSE extractor's item reader. Nothing may crash or hang; the item reader
// never fails; a parsed key always wins over a token reading; a token finding
// has the kind its part count says and carries as signature the base64url
// run after the last "." with at most its one line break; and the patterns
// only match texts that hold their delimiters.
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

using quendrel::engine::extractors::JoseMatchAndExtract;

namespace {

bool is_base64url(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (quendrel::engine::extractors::kJsonObjectPattern.is_match(text)) {
    FUZZ_CHECK(text.find('{') != std::string_view::npos && text.find(':') != std::string_view::npos);
  }
  if (quendrel::engine::extractors::kJwtPattern.is_match(text)) {
    FUZZ_CHECK(std::ranges::count(text, '.') >= 2);
  }

  const auto key = quendrel::engine::extractors::jose::parse_jwk(text);
  const auto header = quendrel::engine::extractors::jose::decode_compact_header(text);
  const auto result = JoseMatchAndExtract::extract_from_bytes(std::span<const std::uint8_t>(data, size));
  FUZZ_CHECK(result.has_value());
  FUZZ_CHECK((*result != nullptr) == (key || header));
  if (!*result) return 0;

  const quendrel::model::CryptographicMetadata* finding = (*result)->as_file_metadata();
  FUZZ_CHECK(finding != nullptr);
  if (key) {
    FUZZ_CHECK(std::holds_alternative<quendrel::model::CryptographicMetadata::SymmetricKey>(finding->value));
    return 0;
  }
  const auto* jwt = std::get_if<quendrel::model::CryptographicMetadata::Jwt>(&finding->value);
  FUZZ_CHECK(jwt != nullptr);
  const auto dots = std::ranges::count(text, '.');
  FUZZ_CHECK(dots == 2 || dots == 4);
  const bool jws = std::holds_alternative<quendrel::model::JwtHeader::JwsHeader>(jwt->value.header.value);
  FUZZ_CHECK(jws == (dots == 2));
  FUZZ_CHECK(jws || std::holds_alternative<quendrel::model::JwtHeader::JweHeader>(jwt->value.header.value));
  // The signature is the start of the last segment: its base64url run and
  // at most the one line break that ends it, never what follows.
  const std::string_view last = text.substr(text.rfind('.') + 1);
  const std::string_view signature(reinterpret_cast<const char*>(jwt->value.signature.data()),
                                   jwt->value.signature.size());
  FUZZ_CHECK(last.starts_with(signature));
  std::string_view run = signature;
  std::string_view line_break;
  if (run.ends_with("\r\n")) {
    line_break = run.substr(run.size() - 2);
  } else if (run.ends_with('\n') || run.ends_with('\r')) {
    line_break = run.substr(run.size() - 1);
  }
  run.remove_suffix(line_break.size());
  FUZZ_CHECK(std::ranges::all_of(run, is_base64url));
  const std::string_view after = last.substr(signature.size());
  if (line_break.empty()) {
    // The run stopped at the first byte that is neither base64url nor a break.
    FUZZ_CHECK(after.empty() || !(is_base64url(after[0]) || after[0] == '\n' || after[0] == '\r'));
  } else if (line_break == "\r") {
    FUZZ_CHECK(!after.starts_with('\n'));
  }
  return 0;
}
