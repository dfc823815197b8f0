#pragma once
// Raw symmetric keys. Nothing in such a file names it, so the guess rests on
// the file's length (16, 24, 32, 48 or 64 bytes) and on words in its path.
// The key bytes are never looked at, let alone reported.

#include <cstddef>
#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"

namespace quendrel::engine::extractors {

class AesMatchAndExtract final : public FileExtractor<AesMatchAndExtract> {
 public:
  // A file of a key-sized length.
  bool matches(std::string_view path, engine::ContentReader& content_reader,
               engine::FileContext& file_context) const override;

  // Raw bytes and a whole-file DER object; other items give nothing.
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);

  // The finding that the path's words and the item's length make, if any.
  // Case-sensitive substrings of the path as the walker gave it: "raw" sets
  // the size to 8 bits a byte, else "hex" to 4; "aes" names AES, else "hs"
  // or "hmac" HMAC-SHA; without one of those there is no finding.
  static engine::ExtractResult extract_from_bytes_file_path(std::string_view file_path, ByteView bytes,
                                                            std::size_t length);
};

}  // namespace quendrel::engine::extractors
