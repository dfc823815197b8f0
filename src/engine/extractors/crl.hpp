#pragma once
// X.509 certificate revocation lists, as DER or inside PEM blocks.

#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"

namespace quendrel::engine::extractors {

class CrlMatchAndExtract final : public PemOrDerExtractor<CrlMatchAndExtract> {
 public:
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);
  // One revocation-list finding; nothing when OpenSSL reads no list; the
  // serial conversion's MiscError when a revoked serial cannot be rendered.
  static engine::ExtractResult extract_from_der(ByteView bytes);
};

}  // namespace quendrel::engine::extractors
