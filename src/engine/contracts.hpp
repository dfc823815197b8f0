#pragma once
// The contracts across which the scan pipeline and the extraction engine
// meet: the extractor (`MatchAndExtract`), the file-content reader
// (`ContentReader`), the per-file context (`FileContext`), and the engine's
// error type (`types::Error`).
//
// Everything here is synchronous: the pipeline handles one file at a time on
// one thread, and holds the file's `FileContext` exclusively from a
// `matches` to the end of the `extract` that follows it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/any_error.hpp"
#include "common/error_types.hpp"
#include "common/io_error.hpp"
#include "common/render.hpp"
#include "common/result.hpp"
#include "model/fwd.hpp"
#include "platform/byte_buffer.hpp"

namespace quendrel::engine {
struct MatchData;
struct ExtractData;
}  // namespace quendrel::engine

namespace quendrel::engine {

// `cause` of a walker failure: the text form of the walker's own error
// (traversal::WalkerError), kept as text so the engine does not depend on the
// traversal library.
using DalError = common::MessageCauseError<"DalError", common::AnyError>;
using ContentReaderError = common::MessageCauseError<"ContentReaderError", common::IoError>;
using HostInfoFetchingError = common::MessageCauseError<"HostInfoFetchingError", common::AnyError>;
// `cause` is the sink's own error, as its text form.
using SinkError = common::MessageCauseError<"SinkError", common::AnyError>;
using DeadLetterError = common::MessageCauseError<"DeadLetterError", common::IoError>;
using NetworkLogError = common::MessageCauseError<"NetworkLogError", common::AnyError>;
using MiscError = common::MessageError<"MiscError">;

// The engine error, shared with the pipeline and the sinks. Its display text
// and its text form are the same:
//   ContentReaderError { message: "...", cause: Os { code: 2, ... } }
//   MiscError { message: "..." }
// `index()` runs from 0 (DalError) to 6 (MiscError).
using Error = common::VariantError<DalError, ContentReaderError, HostInfoFetchingError, SinkError, DeadLetterError,
                                   NetworkLogError, MiscError>;

}  // namespace quendrel::engine

extern template class quendrel::common::VariantError<quendrel::engine::DalError, quendrel::engine::ContentReaderError,
                                                     quendrel::engine::HostInfoFetchingError,
                                                     quendrel::engine::SinkError, quendrel::engine::DeadLetterError,
                                                     quendrel::engine::NetworkLogError, quendrel::engine::MiscError>;

namespace quendrel::engine {

// MiscError holding a copy of `message`.
Error misc_error(std::string_view message);

// A file's last modification time, UTC.
using FileTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// Milliseconds since the Unix epoch; times before 1970 give 0.
std::uint64_t to_unix_millis(FileTime t);

// An immutable byte buffer with shared ownership; copying one shares its
// bytes.
using ByteChunk = std::shared_ptr<const platform::ByteBuffer>;

// The content of one file and its attributes. A failed operation leaves the
// reader usable; a later call tries again.
class ContentReader {
 public:
  virtual ~ContentReader() = default;

  // The whole contents, as one shared buffer.
  virtual common::Result<ByteChunk, common::IoError> read() = 0;
  // The first min(n, size) bytes. Serves the per-file sniff, which must not
  // load the whole file.
  virtual common::Result<common::Bytes, common::IoError> read_prefix(std::size_t n) = 0;
  // Up to `out.size()` bytes from `offset` on: how many were read, 0 at the
  // end. Serves a reader that goes through a large file in pieces and must
  // not hold it whole (a network log). Bytes past the first 2^32 give EFBIG,
  // as a whole read does. The default takes the pieces from `read`, so it
  // holds the whole file: readers of real files read each piece itself.
  virtual common::Result<std::size_t, common::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out);
  virtual common::Result<std::optional<std::uint64_t>, common::IoError> size() = 0;
  virtual common::Result<model::Permissions, common::IoError> permissions() = 0;
  virtual common::Result<FileTime, common::IoError> modification_date_time() = 0;
  // Whether the size or contents of this file could not be had although it
  // is there and is a regular file (access denied, an I/O error, ...). The
  // extractors never see such a failure, so the scan asks here to count it.
  virtual bool read_failed() const { return false; }
  // Lets go of the whole contents that `read` gave and the reader keeps, for
  // a caller that has done with them and goes on through `read_at` alone (a
  // network log read in pieces once the file extractors are done). The
  // buffer goes when its last holder lets go; a later `read` reads again.
  virtual void release_contents() {}
};

// Per-file state of the engine, created empty by the pipeline for each file
// and passed to every `matches` and `extract` of that file. Each state is
// computed once, at its first demand, and lives as long as the context.
struct FileContext {
  FileContext();
  ~FileContext();
  FileContext(FileContext&&) noexcept;
  FileContext& operator=(FileContext&&) noexcept;
  FileContext(const FileContext&) = delete;
  FileContext& operator=(const FileContext&) = delete;

  // The sniff: first bytes, readable, PEM, DER. Null until computed.
  std::unique_ptr<engine::MatchData> match_data;
  // The content split. Null until computed.
  std::unique_ptr<engine::ExtractData> extract_data;
};

// A finding as it leaves an extractor: exclusively owned. A null pointer
// means the extractor found nothing in the file. Declared only: a file that
// makes, inspects or drops a finding includes model/finding.hpp.
using Finding = std::unique_ptr<model::OnPremCryptographicMetadata>;
using ExtractResult = common::Result<Finding, engine::Error>;

// One `extract`'s result in parts, made as they are asked for: an extractor
// whose finding may be too large to hold at once (a network log, one record
// per line) hands it over part by part.
class ExtractStream {
 public:
  virtual ~ExtractStream() = default;
  // The next part: a finding, or a failure, which the parts that were
  // before it stand beside; nullopt once the result is complete.
  virtual std::optional<ExtractResult> next() = 0;
};
using ExtractStreamPtr = std::unique_ptr<ExtractStream>;

// An extractor. Implementations are stateless; one instance serves every
// file. `path` is the file's path exactly as the walker produced it (bytes,
// not necessarily UTF-8). The caller calls `extract` only after `matches`
// answered true for the same file and context.
class MatchAndExtract {
 public:
  virtual ~MatchAndExtract() = default;
  // An extractor that cannot decide answers false.
  virtual bool matches(std::string_view path, ContentReader& content_reader, FileContext& file_context) const = 0;
  virtual ExtractResult extract(std::string_view path, ContentReader& content_reader,
                                FileContext& file_context) const = 0;
  // The same result in parts, for a caller that takes them one at a time;
  // called in place of `extract`, under the same rule. The stream refers to
  // its three arguments, which must outlive it. The default has one part,
  // `extract`'s result.
  virtual ExtractStreamPtr extract_stream(std::string_view path, ContentReader& content_reader,
                                          FileContext& file_context) const;
};

}  // namespace quendrel::engine
