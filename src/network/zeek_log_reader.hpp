#pragma once
// A Zeek JSON log read line by line, from bytes in memory or from a file in
// chunks, so a log of any size is read in the memory of one chunk, its
// longest line and its first ten lines (which decide its kind). Each line is
// decoded (lossy only when it is not UTF-8), lower-cased with the full
// Unicode mapping, trimmed of Unicode White_Space and read as one record of
// the log's kind; blank lines are skipped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/any_error.hpp"
#include "common/io_error.hpp"
#include "common/result.hpp"
#include "engine/contracts.hpp"
#include "engine/network_log_type.hpp"
#include "model/network_findings.hpp"

struct UCaseMap;

namespace quendrel::network {

// `cause` of the NetworkLogError of a line that fails to read or convert:
//   LogLineError { path: "/logs/dns.log", line: 3, cause: RecordReadError { message: "..." } }
// `path` names the log, so that an error reported apart from the listing
// still says which file it is (empty for bytes that are no file's); `line`
// is 1-based and counts every LF-ended line, blank ones too. The cause never
// quotes a value of the line.
struct LogLineError {
  static constexpr std::string_view kName = "LogLineError";
  std::string path;
  std::uint64_t line = 0;
  common::AnyError cause;

  template <class V> void fields(V& v) const {
    v("path", path);
    v("line", line);
    v("cause", cause);
  }
  friend bool operator==(const LogLineError&, const LogLineError&) = default;
};

// The full Unicode lower-case mapping with the root locale, its ICU service
// opened once and its buffers kept from call to call.
class UnicodeLowerCaser {
 public:
  UnicodeLowerCaser();
  ~UnicodeLowerCaser();
  UnicodeLowerCaser(UnicodeLowerCaser&&) noexcept;
  UnicodeLowerCaser& operator=(UnicodeLowerCaser&&) noexcept;

  // `out` becomes the lower-cased `text`, which must be valid UTF-8.
  void lower(std::string_view text, std::string& out);

 private:
  struct Closer {
    void operator()(UCaseMap* m) const;
  };
  std::unique_ptr<UCaseMap, Closer> map_;
  bool opened_ = false;
  std::string chunk_;
};

// Where a log's lines come from. A line ends at LF (not included); the last
// one needs none, and an empty text has no lines.
class LogLines {
 public:
  virtual ~LogLines() = default;
  // The next line, valid until the next call; nullopt after the last one.
  virtual common::Result<std::optional<std::string_view>, engine::Error> next() = 0;
};

class MemoryLogLines final : public LogLines {
 public:
  explicit MemoryLogLines(std::span<const std::uint8_t> bytes);
  common::Result<std::optional<std::string_view>, engine::Error> next() override;

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The file of a content reader, read through `read_at` in chunks. A line
// that spans chunks is carried over to the next; a line longer than the
// buffer doubles it. A failed read gives ContentReaderError "Error while
// extracting contents from <path>" with the I/O error as cause, and ends the
// lines. `path` and `reader` must outlive this.
class ContentReaderLogLines final : public LogLines {
 public:
  static constexpr std::size_t kDefaultChunkSize = std::size_t{1} << 20;

  ContentReaderLogLines(std::string_view path, engine::ContentReader& reader,
                        std::size_t chunk_size = kDefaultChunkSize);
  common::Result<std::optional<std::string_view>, engine::Error> next() override;

 private:
  std::string_view path_;
  engine::ContentReader& reader_;
  std::size_t chunk_size_;
  // Not zeroed: a small log touches only the pages it fills.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // the unread bytes are [begin_, end_)
  std::size_t end_ = 0;
  std::size_t scanned_ = 0;  // [begin_, scanned_) holds no LF
  std::uint64_t offset_ = 0;
  bool at_end_ = false;
};

// One log's records in line order. The kind is detected on the first ten
// lowered lines, exactly as on the whole lowered text; a log without a kind
// has no records. The first line that fails to read or convert gives
// NetworkLogError (the kind's message, LogLineError as cause) and ends the
// log. A failure of the lines' source ends it too, given only when records
// came before it.
class ZeekLogReader {
 public:
  // `path` is the file's, as walked, for the errors.
  explicit ZeekLogReader(std::unique_ptr<LogLines> lines, std::string_view path = {});

  // The next record, or the failure that ends the log; nullopt once ended.
  std::optional<common::Result<model::ZeekMetadata, engine::Error>> next();
  // Whether any record has been given.
  bool gave_records() const { return records_ > 0; }

 private:
  bool detect_kind();
  // The line decoded and lower-cased, in `lower_`.
  std::string_view lowered(std::string_view raw);

  std::unique_ptr<LogLines> lines_;
  std::string path_;
  std::optional<engine::NetworkLogType> kind_;
  bool ended_ = false;
  std::uint64_t line_ = 0;
  std::uint64_t records_ = 0;
  // The lowered lines that detection looked at, joined by LF, and where each
  // ends; they are read as records before any further line.
  std::string head_;
  std::vector<std::size_t> head_ends_;
  std::size_t head_next_ = 0;
  std::string decoded_;
  std::string lower_;
  UnicodeLowerCaser lower_caser_;
};

// Whether a "-----BEGIN" in the file starts a line as the PEM splitter has
// it: only space, tab, VT or FF between it and a preceding LF or CR, the
// start of the file, or a UTF-8 byte-order mark opening the file. Read
// through `read_at` in chunks of `chunk_size`.
common::Result<bool, common::IoError> has_pem_begin_at_line_start(
    engine::ContentReader& reader, std::size_t chunk_size = ContentReaderLogLines::kDefaultChunkSize);

}  // namespace quendrel::network
