#pragma once
// PKCS#10 certificate signing requests, as DER or inside PEM blocks.

#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"

namespace quendrel::engine::extractors {

class CsrMatchAndExtract final : public PemOrDerExtractor<CsrMatchAndExtract> {
 public:
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);
  // One request finding, or nothing when OpenSSL reads no request. Never an
  // error.
  static engine::ExtractResult extract_from_der(ByteView bytes);
};

}  // namespace quendrel::engine::extractors
