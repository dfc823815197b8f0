#pragma once
// The first extractor of every file-system scan. It recognises nothing; it
// exists so the per-file sniff runs once, before any other extractor asks.

#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"

namespace quendrel::engine::extractors {

class SharedMatchAndExtract final : public engine::MatchAndExtract {
 public:
  // Runs the sniff and answers false.
  bool matches(std::string_view path, engine::ContentReader& content_reader,
               engine::FileContext& file_context) const override;
  // No finding, without looking at the file.
  engine::ExtractResult extract(std::string_view path, engine::ContentReader& content_reader,
                                engine::FileContext& file_context) const override;
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);
};

}  // namespace quendrel::engine::extractors
