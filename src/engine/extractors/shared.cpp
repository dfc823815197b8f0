/*
 * Implements an extractor that claims no file: its matches fills the per-file match data and
 * answers false, and its extract and operation return an empty finding without reading input.
 */
#include "engine/extractors/shared.hpp"

#include "engine/sniff.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors {

bool SharedMatchAndExtract::matches(std::string_view path, engine::ContentReader& content_reader,
                                    engine::FileContext& file_context) const {
  // The returned match data is discarded; the call is made only for what it records in
  // file_context.
  populate_match_data(path, content_reader, file_context);
  return false;
}

engine::ExtractResult SharedMatchAndExtract::extract(std::string_view, engine::ContentReader&,
                                                     engine::FileContext&) const {
  return engine::Finding{};
}

engine::ExtractResult SharedMatchAndExtract::operation(std::string_view, const FileContents&) {
  return engine::Finding{};
}

}  // namespace quendrel::engine::extractors
