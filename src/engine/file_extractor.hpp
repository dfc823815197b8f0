#pragma once
// The base of every file extractor whose `extract` is the default one: split
// the file (once) and run the extractor's per-item operation over its content
// items. A derived extractor declares `matches` and
//   static ExtractResult operation(std::string_view file_path, const FileContents& content);

#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"

namespace scanner_core_common_impls {

using ItemOperation = scanner_core_traits::ExtractResult (*)(std::string_view file_path,
                                                             const FileContents& content);

// Splits the file unless it has been split, runs `operation` on every content
// item in order and folds the results (see fold_findings). Always succeeds.
scanner_core_traits::ExtractResult extract_items(std::string_view path,
                                                 scanner_core_traits::ContentReader& content_reader,
                                                 scanner_core_traits::FileContext& file_context,
                                                 ItemOperation operation);

// Holds the operation, so `extract` is compiled once, in split.cpp, rather
// than in every file that names an extractor.
class ItemExtractor : public scanner_core_traits::MatchAndExtract {
 public:
  scanner_core_traits::ExtractResult extract(std::string_view path,
                                             scanner_core_traits::ContentReader& content_reader,
                                             scanner_core_traits::FileContext& file_context) const override;

 protected:
  explicit ItemExtractor(ItemOperation operation) : operation_(operation) {}

 private:
  ItemOperation operation_;
};

// What an extractor derives from: `class X final : public FileExtractor<X>`.
template <class Self>
class FileExtractor : public ItemExtractor {
 protected:
  FileExtractor() : ItemExtractor(&Self::operation) {}
};

}  // namespace scanner_core_common_impls
