#pragma once
// The base of every file extractor whose `extract` is the default one: split
// the file (once) and run the extractor's per-item operation over its content
// items. A derived extractor declares
//   static ExtractResult operation(std::string_view file_path, const FileContents& content);
// and `matches`, unless its file test is the PEM-or-DER one (PemOrDerExtractor).

#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"

namespace quendrel::engine {

using ItemOperation = engine::ExtractResult (*)(std::string_view file_path, const FileContents& content);

// Splits the file unless it has been split, runs `operation` on every content
// item in order and folds the results (see fold_findings). Always succeeds.
engine::ExtractResult extract_items(std::string_view path, engine::ContentReader& content_reader,
                                    engine::FileContext& file_context, ItemOperation operation);

// Holds the operation, so `extract` is compiled once, in split.cpp, rather
// than in every file that names an extractor.
class ItemExtractor : public engine::MatchAndExtract {
 public:
  engine::ExtractResult extract(std::string_view path, engine::ContentReader& content_reader,
                                engine::FileContext& file_context) const override;

 protected:
  explicit ItemExtractor(ItemOperation operation) : operation_(operation) {}

 private:
  ItemOperation operation_;
};

// What an extractor derives from: `class X final : public FileExtractor<X>`.
template <class Self> class FileExtractor : public ItemExtractor {
 protected:
  FileExtractor() : ItemExtractor(&Self::operation) {}
};

// The file test most extractors share: the file looks like PEM or DER.
class PemOrDerItemExtractor : public ItemExtractor {
 public:
  bool matches(std::string_view path, engine::ContentReader& content_reader,
               engine::FileContext& file_context) const override;

 protected:
  using ItemExtractor::ItemExtractor;
};

// `class X final : public PemOrDerExtractor<X>` declares only `operation`.
template <class Self> class PemOrDerExtractor : public PemOrDerItemExtractor {
 protected:
  PemOrDerExtractor() : PemOrDerItemExtractor(&Self::operation) {}
};

}  // namespace quendrel::engine
