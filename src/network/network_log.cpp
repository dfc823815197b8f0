#include "network/network_log.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"
#include "network/zeek_log_reader.hpp"

namespace quendrel::network {

using model::CryptographicNetworkMetadata;
using model::OnPremCryptographicMetadata;
using model::ZeekMetadata;

namespace {

engine::ByteView item_bytes(const engine::FileContents& content) {
  return std::visit(
      [](const auto& item) -> engine::ByteView {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, engine::FileContentsPemBlock>) {
          return engine::ByteView(item.pem.contents);
        } else {
          return item.bytes;
        }
      },
      content);
}

// Whether the split's one item views the whole file: every item but a PEM
// block does.
bool is_whole_file(const engine::FileContentsData& data) {
  const auto* single = std::get_if<engine::FileContentsData::Single>(&data.value);
  return single != nullptr && !std::holds_alternative<engine::FileContentsPemBlock>(single->item);
}

// The records of every log of a file in order: the file's content items, or
// the file itself. A failure is kept only when its log gave records first.
class FileRecords {
 public:
  FileRecords(std::string_view path, engine::ContentReader& reader, engine::FileContext& context,
              std::size_t chunk_size)
      : path_(path), reader_(reader), context_(context), chunk_size_(chunk_size) {}

  std::optional<common::Result<ZeekMetadata, engine::Error>> next() {
    for (;;) {
      if (!log_ && !open_next_log()) return std::nullopt;
      auto record = log_->next();
      if (!record) {
        log_.reset();
        continue;
      }
      if (*record) return record;
      const bool keep = log_->gave_records();
      log_.reset();
      if (keep) return record;
    }
  }

 private:
  enum class Stage : std::uint8_t { Start, Items, Done };

  bool open_next_log() {
    if (stage_ == Stage::Start) {
      stage_ = Stage::Done;
      bool pieces = false;
      if (!context_.extract_data) {
        // Only a BEGIN that starts a line makes the split give PEM blocks;
        // any other split's items are the file's own bytes, read here
        // without holding them.
        auto pem = has_pem_begin_at_line_start(reader_, chunk_size_);
        if (!pem) return false;
        pieces = !*pem;
      }
      if (!pieces) {
        const engine::ExtractData& data = engine::populate_extract_data(path_, reader_, context_);
        if (!data.contents) return false;
        if (is_whole_file(*data.contents)) {
          // The split's one item is the file itself, so its lines are read
          // from the file in pieces, as when nothing split it, and the whole
          // contents, which the file extractors before this one needed, go
          // now rather than when the file's last record has been delivered.
          engine::release_extract_data(context_);
          reader_.release_contents();
          pieces = true;
        } else {
          items_ = engine::get_all_contents(*data.contents);
          stage_ = Stage::Items;
        }
      }
      if (pieces) {
        log_.emplace(std::make_unique<ContentReaderLogLines>(path_, reader_, chunk_size_), path_);
        return true;
      }
    }
    if (stage_ != Stage::Items || next_item_ >= items_.size()) {
      stage_ = Stage::Done;
      return false;
    }
    log_.emplace(std::make_unique<MemoryLogLines>(item_bytes(*items_[next_item_++])), path_);
    return true;
  }

  std::string_view path_;
  engine::ContentReader& reader_;
  engine::FileContext& context_;
  std::size_t chunk_size_;
  Stage stage_ = Stage::Start;
  std::vector<const engine::FileContents*> items_;
  std::size_t next_item_ = 0;
  std::optional<ZeekLogReader> log_;
};

class RecordStream final : public engine::ExtractStream {
 public:
  explicit RecordStream(FileRecords records) : records_(std::move(records)) {}

  std::optional<engine::ExtractResult> next() override {
    auto record = records_.next();
    if (!record) return std::nullopt;
    if (!*record) return engine::ExtractResult(std::unexpected(std::move(record->error())));
    CryptographicNetworkMetadata one;
    one.zeek.push_back(std::move(**record));
    return engine::ExtractResult(std::make_unique<OnPremCryptographicMetadata>(std::move(one)));
  }

 private:
  FileRecords records_;
};

}  // namespace

std::string unicode_lower_case(std::string_view text) {
  std::string out;
  UnicodeLowerCaser().lower(text, out);
  return out;
}

NetworkLogMatchAndExtract::NetworkLogMatchAndExtract(std::size_t chunk_size) : chunk_size_(chunk_size) {}

bool NetworkLogMatchAndExtract::matches(std::string_view path, engine::ContentReader& content_reader,
                                        engine::FileContext& file_context) const {
  const engine::MatchData& md = engine::populate_match_data(path, content_reader, file_context);
  // A character cut by the prefix limit makes the prefix invalid: such a
  // log is not offered.
  if (!md.first_bytes || md.is_utf8 != engine::TriState::Yes) return false;
  const std::string_view prefix = engine::as_text(engine::ByteView(*md.first_bytes));
  // Every log line is a JSON object or array, so text with neither bracket
  // holds none; most files are such text and need no line-by-line look.
  if (prefix.find('{') == std::string_view::npos && prefix.find('[') == std::string_view::npos) return false;
  return engine::detect_network_log_type(prefix).has_value();
}

engine::ExtractStreamPtr NetworkLogMatchAndExtract::extract_stream(std::string_view path,
                                                                   engine::ContentReader& content_reader,
                                                                   engine::FileContext& file_context) const {
  return std::make_unique<RecordStream>(FileRecords(path, content_reader, file_context, chunk_size_));
}

engine::ExtractResult NetworkLogMatchAndExtract::extract(std::string_view path, engine::ContentReader& content_reader,
                                                         engine::FileContext& file_context) const {
  FileRecords records(path, content_reader, file_context, chunk_size_);
  CryptographicNetworkMetadata joined;
  while (auto record = records.next()) {
    if (*record) joined.zeek.push_back(std::move(**record));
  }
  if (joined.zeek.empty()) return engine::Finding{};
  return std::make_unique<OnPremCryptographicMetadata>(std::move(joined));
}

engine::ExtractResult NetworkLogMatchAndExtract::operation(std::string_view, const engine::FileContents& content) {
  return extract_from_zeek_log(item_bytes(content));
}

engine::ExtractResult NetworkLogMatchAndExtract::extract_from_zeek_log(engine::ByteView bytes) {
  ZeekLogReader log(std::make_unique<MemoryLogLines>(bytes));
  CryptographicNetworkMetadata finding;
  while (auto record = log.next()) {
    if (!*record) return std::unexpected(std::move(record->error()));
    finding.zeek.push_back(std::move(**record));
  }
  if (finding.zeek.empty()) return engine::Finding{};
  return std::make_unique<OnPremCryptographicMetadata>(std::move(finding));
}

}  // namespace quendrel::network
