#pragma once
// The content split: the whole file, read once, becomes its PEM blocks, or
// one complete DER object, or a network log of a known kind, or raw bytes;
// and the extract driver that runs an extractor's per-item operation over
// those items.

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"
#include "model/finding.hpp"

namespace quendrel::engine {

// The whole contents, or ContentReaderError "Error while extracting contents
// from <path>" with the I/O error as cause.
common::Result<engine::ByteChunk, engine::Error> read_contents(std::string_view path,
                                                               engine::ContentReader& content_reader);

// One complete DER object: definite minimal lengths, constructed contents
// that are DER in turn down to 50 levels, no trailing byte.
bool check_is_complete_der(ByteView bytes);

// Splits the file unless it has been split; never fails. A file whose
// contents cannot be read gets no contents.
const ExtractData& populate_extract_data(std::string_view path, engine::ContentReader& content_reader,
                                         engine::FileContext& file_context);

// The split goes, and with it its hold on the file's buffer; a later
// populate_extract_data splits the file again.
void release_extract_data(engine::FileContext& file_context);

// The bytes of an item that is one complete DER object: a whole-file DER
// item, or the body of a PEM block whose body is one. Nothing for any other
// item. The result views into `content`, so a temporary item is refused.
std::optional<ByteView> complete_der_bytes(const FileContents& content);
std::optional<ByteView> complete_der_bytes(FileContents&&) = delete;

// The DER of a whole-file DER object, or of a PEM block that is one, when it
// is a PKCS#8 PrivateKeyInfo or, failing that, a SubjectPublicKeyInfo.
// The result views into `content`, so a temporary item is refused.
std::optional<ByteView> get_valid_der_for_pub_priv_key(const FileContents& content);
std::optional<ByteView> get_valid_der_for_pub_priv_key(FileContents&&) = delete;

// Folds the per-item results of one extractor: errors and empty results are
// dropped, findings that are not file findings too; one finding is returned
// as it is, several as one Multiple finding in item order.
engine::ExtractResult fold_findings(std::vector<engine::ExtractResult> results);

// The whole `extract` of a file extractor: split the file (once), run
// `operation(path, item)` for every content item in order, and fold the
// results. Always succeeds.
template <class Operation>
engine::ExtractResult extract_default_with(std::string_view path, engine::ContentReader& content_reader,
                                           engine::FileContext& file_context, Operation&& operation) {
  const ExtractData& data = populate_extract_data(path, content_reader, file_context);
  if (!data.contents) return engine::Finding{};
  std::vector<engine::ExtractResult> results;
  for (const FileContents* item : get_all_contents(*data.contents)) {
    results.push_back(operation(path, *item));
  }
  return fold_findings(std::move(results));
}

// The same for an extractor type T with
//   static ExtractResult operation(std::string_view file_path, const FileContents& content);
template <class T>
engine::ExtractResult extract_default(std::string_view path, engine::ContentReader& content_reader,
                                      engine::FileContext& file_context) {
  return extract_items(path, content_reader, file_context, &T::operation);
}

}  // namespace quendrel::engine
