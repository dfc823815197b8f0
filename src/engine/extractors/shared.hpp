#pragma once
// The first extractor of every file-system scan. It recognises nothing; it
// exists so the per-file sniff runs once, before any other extractor asks.

#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"

namespace scanner_core_common_impls {

class SharedMatchAndExtract final : public scanner_core_traits::MatchAndExtract {
 public:
  // Runs the sniff and answers false.
  bool matches(std::string_view path, scanner_core_traits::ContentReader& content_reader,
               scanner_core_traits::FileContext& file_context) const override;
  // No finding, without looking at the file.
  scanner_core_traits::ExtractResult extract(std::string_view path,
                                             scanner_core_traits::ContentReader& content_reader,
                                             scanner_core_traits::FileContext& file_context) const override;
  static scanner_core_traits::ExtractResult operation(std::string_view file_path, const FileContents& content);
};

}  // namespace scanner_core_common_impls
