/*
 * Reads a file's contents once per FileContext and splits them into items: its PEM blocks, or else
 * one complete DER object, or else a network log of a detected kind, or else raw bytes.
 * populate_extract_data caches the split in file_context.extract_data, so every extractor run on
 * the same file reuses it until release_extract_data drops it. The default extract_stream wraps
 * one extract result as a stream of one part. Helpers pick the DER bytes out of an item, and
 * fold_findings merges the per-item results of one extractor into a single finding.
 */
#include "engine/split.hpp"

#include <string>

#include "engine/der/der.hpp"
#include "engine/network_log_type.hpp"
#include "engine/pem.hpp"
#include "engine/sniff.hpp"
#include "model/finding.hpp"

namespace quendrel::engine {

// On failure the path is appended to a fixed message and the reader's own error is kept as the
// cause.
common::Result<engine::ByteChunk, engine::Error> read_contents(std::string_view path,
                                                               engine::ContentReader& content_reader) {
  auto r = content_reader.read();
  if (!r) {
    std::string msg = "Error while extracting contents from ";
    common::append_text_string(msg, path);
    return std::unexpected(engine::Error(engine::ContentReaderError{std::move(msg), std::move(r.error())}));
  }
  // A read that succeeds with no chunk becomes an empty shared buffer, so a success always carries
  // a buffer to split.
  if (!*r) return std::make_shared<const platform::ByteBuffer>();
  return std::move(*r);
}

bool check_is_complete_der(ByteView bytes) { return der::check_is_complete_der(bytes); }

// The default parts of an extract live here, where findings are known whole,
// so that the contracts' own file does not parse them.
namespace {

// `extract`'s result, as the one part of its stream.
class OnePart final : public ExtractStream {
 public:
  explicit OnePart(ExtractResult result) : result_(std::move(result)) {}
  // Yields the result on the first call and nullopt on every later one; done_ is set first, so the
  // moved-from result is never handed out again.
  std::optional<ExtractResult> next() override {
    if (done_) return std::nullopt;
    done_ = true;
    return std::move(result_);
  }

 private:
  ExtractResult result_;
  bool done_ = false;
};

}  // namespace

ExtractStreamPtr MatchAndExtract::extract_stream(std::string_view path, ContentReader& content_reader,
                                                 FileContext& file_context) const {
  return std::make_unique<OnePart>(extract(path, content_reader, file_context));
}

namespace {

// Each PEM block records whether its body is one complete DER object, so complete_der_bytes can
// rely on the flag without checking again. One block gives a Single and several give a List. Every
// view points into the caller's buffer, which must outlive the result.
std::optional<FileContentsData> split(ByteView view) {
  // PEM blocks first; a failed or empty split falls through to the next
  // reading.
  if (auto blocks = split_pem_segments_raw(view); blocks && !blocks->empty()) {
    std::vector<FileContents> items;
    items.reserve(blocks->size());
    for (auto& block : *blocks) {
      const bool complete = check_is_complete_der(block.contents);
      items.emplace_back(FileContentsPemBlock{complete, std::move(block)});
    }
    if (items.size() == 1) return FileContentsData{FileContentsData::Single{std::move(items.front())}};
    return FileContentsData{FileContentsData::List{std::move(items)}};
  }
  if (check_is_complete_der(view)) return FileContentsData{FileContentsData::Single{CompleteDer{view}}};
  if (auto kind = detect_network_log_type_folded(as_text(view))) {
    return FileContentsData{FileContentsData::Single{NetworkLog{*kind, view}}};
  }
  return FileContentsData{FileContentsData::Single{RawBytes{view}}};
}

}  // namespace

const ExtractData& populate_extract_data(std::string_view path, engine::ContentReader& content_reader,
                                         engine::FileContext& file_context) {
  // A cached split is returned as it is, even when this call passes another reader; the reader is
  // then not read at all.
  if (file_context.extract_data) return *file_context.extract_data;
  auto data = std::make_unique<ExtractData>();
  // A read failure is not reported: the file just has no contents.
  if (auto bytes = read_contents(path, content_reader)) {
    data->buffer = std::move(*bytes);
    data->contents = split(*data->buffer);
  }
  // Set even when the read failed and contents stayed empty, so a failed read is not retried until
  // release_extract_data.
  data->populated = true;
  // The context owns the data, and the returned reference stays valid until release_extract_data
  // or the context's end.
  file_context.extract_data = std::move(data);
  return *file_context.extract_data;
}

void release_extract_data(engine::FileContext& file_context) { file_context.extract_data.reset(); }

std::optional<ByteView> complete_der_bytes(const FileContents& content) {
  if (const auto* der = std::get_if<CompleteDer>(&content)) return der->bytes;
  // A PEM block counts only when the split has marked its body as complete DER.
  if (const auto* pem = std::get_if<FileContentsPemBlock>(&content); pem && pem->complete_der) {
    return ByteView(pem->pem.contents);
  }
  return std::nullopt;
}

std::optional<ByteView> get_valid_der_for_pub_priv_key(const FileContents& content) {
  const auto der_bytes = complete_der_bytes(content);
  if (!der_bytes) return std::nullopt;
  // The split has checked the item's completeness already.
  if (der::complete_der_is_pkcs8_private_key_info(*der_bytes) ||
      der::complete_der_is_subject_public_key_info(*der_bytes))
    return der_bytes;
  return std::nullopt;
}

engine::ExtractResult fold_findings(std::vector<engine::ExtractResult> results) {
  std::vector<model::CryptographicMetadata> kept;
  for (auto& r : results) {
    // Errors and empty findings (a null pointer) are skipped.
    if (!r || !*r) continue;
    if (auto* file = (*r)->as_file_metadata()) kept.push_back(std::move(*file));
  }
  // With no file finding the result is an empty Finding, never an error.
  if (kept.empty()) return engine::Finding{};
  if (kept.size() == 1) return std::make_unique<model::OnPremCryptographicMetadata>(std::move(kept.front()));
  model::CryptographicMetadata multiple{model::CryptographicMetadata::Multiple{std::move(kept)}};
  return std::make_unique<model::OnPremCryptographicMetadata>(std::move(multiple));
}

engine::ExtractResult extract_items(std::string_view path, engine::ContentReader& content_reader,
                                    engine::FileContext& file_context, ItemOperation operation) {
  return extract_default_with(path, content_reader, file_context, operation);
}

engine::ExtractResult ItemExtractor::extract(std::string_view path, engine::ContentReader& content_reader,
                                             engine::FileContext& file_context) const {
  return extract_items(path, content_reader, file_context, operation_);
}

bool PemOrDerItemExtractor::matches(std::string_view path, engine::ContentReader& content_reader,
                                    engine::FileContext& file_context) const {
  return match_pem_or_der(path, content_reader, file_context);
}

}  // namespace quendrel::engine
