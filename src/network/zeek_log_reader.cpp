#include "network/zeek_log_reader.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "common/render.hpp"
#include "common/utf8.hpp"
#include "engine/pem.hpp"
#include "network/network_metadata.hpp"
#include "network/zeek_records.hpp"

namespace quendrel::network {

using model::ZeekMetadata;

namespace {

// ICU works on 32-bit lengths, so a large text is mapped in chunks.
constexpr std::size_t kCaseMapChunk = std::size_t{1} << 24;
// detect_network_log_type judges a text by its first ten lines.
constexpr std::size_t kDetectionLines = 10;

// Where a chunk may end without changing the mapping: after a character that
// is neither cased nor case-ignorable, so no context rule (final sigma) looks
// across it. JSON's structural characters and white space qualify.
bool is_context_break(char c) {
  switch (c) {
    case '\n':
    case '\r':
    case '\t':
    case ' ':
    case '"':
    case ',':
    case '{':
    case '}':
    case '[':
    case ']': return true;
    default: return false;
  }
}

std::size_t chunk_end(std::string_view text, std::size_t begin) {
  if (text.size() - begin <= kCaseMapChunk) return text.size();
  const std::size_t limit = begin + kCaseMapChunk;
  for (std::size_t i = limit; i > begin + kCaseMapChunk / 2; --i) {
    if (is_context_break(text[i - 1])) return i;
  }
  // No break nearby (a pathological run of letters): end at a code point
  // boundary instead.
  std::size_t i = limit;
  while (i > begin + 1 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

// `out` becomes `in` with ASCII letters lower-cased, when `in` is all ASCII;
// for ASCII that is exactly the full Unicode mapping. Eight bytes at a time:
// log lines are long and nearly always ASCII.
bool fold_ascii(std::string_view in, std::string& out) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  // A plain resize: this g++'s resize_and_overwrite hands its callback the
  // grown capacity instead of the size asked for.
  out.resize(in.size());
  const char* src = in.data();
  char* dst = out.data();
  const std::size_t n = in.size();
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, src + i, 8);
    if (w & kHigh) return false;
    // Per byte, the high bit is set where 'A' <= b, and where b > 'Z'; no
    // byte carries into the next, as every byte is below 0x80.
    const std::uint64_t at_least_a = w + kOnes * (0x80 - 'A');
    const std::uint64_t above_z = w + kOnes * (0x7F - 'Z');
    w |= ((at_least_a & ~above_z) & kHigh) >> 2;
    std::memcpy(dst + i, &w, 8);
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(src[i]);
    if (c >= 0x80) return false;
    dst[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return true;
}

struct LogKindTexts {
  std::string_view read_failure;
  std::string_view convert_failure;
};

LogKindTexts texts_for(engine::NetworkLogType kind) {
  switch (kind) {
    case engine::NetworkLogType::Http: return {"Invalid JSON in Http log", "Failed to convert HTTP metadata"};
    case engine::NetworkLogType::Dns: return {"Error parsing DNS log", "Failed to convert DNS metadata"};
    case engine::NetworkLogType::Tls: return {"Invalid JSON in TLS log", "Failed to convert TLS metadata"};
    case engine::NetworkLogType::X509: return {"Invalid JSON in X509 log", "Failed to convert X509 metadata"};
  }
  return {"Invalid JSON in Http log", "Failed to convert HTTP metadata"};
}

template <class Cause>
engine::Error line_error(std::string_view message, const std::string& path, std::uint64_t line, const Cause& cause) {
  return engine::NetworkLogError{std::string(message),
                                 common::AnyError::of(LogLineError{path, line, common::AnyError::of(cause)})};
}

// Reads and converts one trimmed line by the log's kind.
common::Result<ZeekMetadata, engine::Error> record_from_line(engine::NetworkLogType kind, std::string_view text,
                                                             const std::string& path, std::uint64_t line) {
  const LogKindTexts texts = texts_for(kind);
  auto convert = [&](auto&& read) -> common::Result<ZeekMetadata, engine::Error> {
    if (!read) return std::unexpected(line_error(texts.read_failure, path, line, read.error()));
    auto converted = network::try_from(std::move(*read));
    if (!converted) return std::unexpected(line_error(texts.convert_failure, path, line, converted.error()));
    return ZeekMetadata{std::move(*converted)};
  };
  switch (kind) {
    case engine::NetworkLogType::Http: return convert(zeek::read_http_record(text));
    case engine::NetworkLogType::Dns: return convert(zeek::read_dns_record(text));
    case engine::NetworkLogType::Tls: return convert(zeek::read_tls_record(text));
    case engine::NetworkLogType::X509: return convert(zeek::read_x509_record(text));
  }
  return std::unexpected(
      engine::NetworkLogError{std::string(texts.read_failure), common::AnyError::from_text("unknown log kind")});
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// ---------------------------------------------------------------- lower-casing

void UnicodeLowerCaser::Closer::operator()(UCaseMap* m) const { ucasemap_close(m); }

UnicodeLowerCaser::UnicodeLowerCaser() = default;
UnicodeLowerCaser::~UnicodeLowerCaser() = default;
UnicodeLowerCaser::UnicodeLowerCaser(UnicodeLowerCaser&&) noexcept = default;
UnicodeLowerCaser& UnicodeLowerCaser::operator=(UnicodeLowerCaser&&) noexcept = default;

void UnicodeLowerCaser::lower(std::string_view text, std::string& out) {
  out.clear();
  if (text.empty()) return;
  if (!opened_) {
    opened_ = true;
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no language-specific rules.
    map_.reset(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) map_.reset();
  }
  if (!map_) {
    out.assign(text);
    return;
  }
  out.reserve(text.size());
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = chunk_end(text, begin);
    const auto src_len = static_cast<int32_t>(end - begin);
    // Lower-casing grows UTF-8 by at most half again (e.g. U+0130).
    chunk_.resize(static_cast<std::size_t>(src_len) + static_cast<std::size_t>(src_len) / 2 + 16);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map_.get(), chunk_.data(), static_cast<int32_t>(chunk_.size()),
                                     text.data() + begin, src_len, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && n > 0) {
      chunk_.resize(static_cast<std::size_t>(n));
      status = U_ZERO_ERROR;
      n = ucasemap_utf8ToLower(map_.get(), chunk_.data(), n, text.data() + begin, src_len, &status);
    }
    if (U_FAILURE(status) || n < 0) {
      out.append(text.substr(begin, end - begin));
    } else {
      out.append(chunk_.data(), static_cast<std::size_t>(n));
    }
    begin = end;
  }
}

// ---------------------------------------------------------------- line sources

MemoryLogLines::MemoryLogLines(std::span<const std::uint8_t> bytes) : text_(as_text(bytes)) {}

common::Result<std::optional<std::string_view>, engine::Error> MemoryLogLines::next() {
  if (pos_ >= text_.size()) return std::optional<std::string_view>{};
  const std::size_t start = pos_;
  const void* lf = std::memchr(text_.data() + start, '\n', text_.size() - start);
  const std::size_t end =
      lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - text_.data()) : text_.size();
  pos_ = lf != nullptr ? end + 1 : end;
  return std::optional<std::string_view>(text_.substr(start, end - start));
}

ContentReaderLogLines::ContentReaderLogLines(std::string_view path, engine::ContentReader& reader,
                                             std::size_t chunk_size)
    : path_(path), reader_(reader), chunk_size_(std::max<std::size_t>(chunk_size, 1)) {}

common::Result<std::optional<std::string_view>, engine::Error> ContentReaderLogLines::next() {
  const auto line_at = [this](std::size_t begin, std::size_t end) {
    return std::optional<std::string_view>(
        std::string_view(reinterpret_cast<const char*>(buffer_.get()) + begin, end - begin));
  };
  for (;;) {
    if (scanned_ < end_) {
      const void* lf = std::memchr(buffer_.get() + scanned_, '\n', end_ - scanned_);
      if (lf != nullptr) {
        const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - buffer_.get());
        const std::size_t begin = begin_;
        begin_ = scanned_ = at + 1;
        return line_at(begin, at);
      }
      scanned_ = end_;
    }
    if (at_end_) {
      if (begin_ == end_) return std::optional<std::string_view>{};
      const std::size_t begin = begin_;
      begin_ = scanned_ = end_;
      return line_at(begin, end_);
    }
    // Only the unfinished line is carried over; a buffer it fills is grown.
    if (begin_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      scanned_ -= begin_;
      begin_ = 0;
    }
    if (end_ == capacity_) {
      const std::size_t grown = capacity_ == 0 ? chunk_size_ : capacity_ * 2;
      auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
      if (end_ > 0) std::memcpy(buffer.get(), buffer_.get(), end_);
      buffer_ = std::move(buffer);
      capacity_ = grown;
    }
    auto n = reader_.read_at(offset_, std::span<std::uint8_t>(buffer_.get() + end_, capacity_ - end_));
    if (!n) {
      at_end_ = true;
      begin_ = scanned_ = end_;
      std::string message = "Error while extracting contents from ";
      common::append_text_string(message, path_);
      return std::unexpected(engine::Error(engine::ContentReaderError{std::move(message), std::move(n.error())}));
    }
    if (*n == 0) {
      at_end_ = true;
    } else {
      end_ += *n;
      offset_ += *n;
    }
  }
}

// ---------------------------------------------------------------- records

ZeekLogReader::ZeekLogReader(std::unique_ptr<LogLines> lines, std::string_view path)
    : lines_(std::move(lines)), path_(common::lossy_utf8(path)) {}

std::string_view ZeekLogReader::lowered(std::string_view raw) {
  if (fold_ascii(raw, lower_)) return lower_;
  std::string_view text = raw;
  // An LF byte never falls inside a UTF-8 sequence, so decoding line by line
  // equals decoding the whole text.
  if (!common::is_valid_utf8(raw)) {
    decoded_.clear();
    common::append_lossy_utf8(decoded_, raw);
    text = decoded_;
  }
  lower_caser_.lower(text, lower_);
  return lower_;
}

bool ZeekLogReader::detect_kind() {
  // No lower-casing rule looks across an LF, so the first ten lowered lines
  // joined by LF are the first ten lines of the lowered text.
  while (head_ends_.size() < kDetectionLines) {
    auto line = lines_->next();
    // Nothing came before a failure here, so it is not given.
    if (!line) return false;
    if (!*line) break;
    if (!head_ends_.empty()) head_ += '\n';
    head_.append(lowered(**line));
    head_ends_.push_back(head_.size());
  }
  kind_ = engine::detect_network_log_type(head_);
  return kind_.has_value();
}

std::optional<common::Result<ZeekMetadata, engine::Error>> ZeekLogReader::next() {
  if (ended_) return std::nullopt;
  if (!kind_ && !detect_kind()) {
    ended_ = true;
    return std::nullopt;
  }
  for (;;) {
    std::string_view text;
    if (head_next_ < head_ends_.size()) {
      const std::size_t begin = head_next_ == 0 ? 0 : head_ends_[head_next_ - 1] + 1;
      text = std::string_view(head_).substr(begin, head_ends_[head_next_] - begin);
      if (++head_next_ == head_ends_.size()) {
        // The head is done with once its last line has been read.
        head_ends_.clear();
        head_next_ = 0;
      }
    } else {
      auto line = lines_->next();
      if (!line) {
        ended_ = true;
        if (!gave_records()) return std::nullopt;
        return std::unexpected(std::move(line.error()));
      }
      if (!*line) {
        ended_ = true;
        return std::nullopt;
      }
      text = lowered(**line);
    }
    ++line_;
    text = common::trim_white_space(text);
    if (text.empty()) continue;
    auto record = record_from_line(*kind_, text, path_, line_);
    if (!record) {
      ended_ = true;
      return std::unexpected(std::move(record.error()));
    }
    ++records_;
    return record;
  }
}

// ---------------------------------------------------------------- PEM pre-pass

common::Result<bool, common::IoError> has_pem_begin_at_line_start(engine::ContentReader& reader,
                                                                  std::size_t chunk_size) {
  constexpr std::string_view kBegin = "-----BEGIN";
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // A match that straddles two chunks starts within the last nine bytes of
  // the first; those are kept in front of the next chunk.
  constexpr std::size_t kKeep = kBegin.size() - 1;
  const std::size_t capacity = kKeep + std::max<std::size_t>(chunk_size, 1);
  const auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  std::uint8_t* const buffer = storage.get();
  std::size_t len = 0;
  std::uint64_t start = 0;  // the file offset of buffer[0]
  // Whether only blanks lie between a line start and buffer[0].
  bool line_start_before = true;
  std::array<char, 3> head{};
  std::size_t head_len = 0;

  // The PEM splitter's own rule, with what came before the buffer
  // summed up in `line_start_before`.
  const auto line_start_at = [&](std::size_t at) {
    while (at > 0 && engine::is_armor_blank(static_cast<char>(buffer[at - 1]))) --at;
    if (at == 0) return line_start_before;
    if (start + at == kBom.size() && std::string_view(head.data(), head_len) == kBom) return true;
    return buffer[at - 1] == '\n' || buffer[at - 1] == '\r';
  };

  for (;;) {
    auto n = reader.read_at(start + len, std::span<std::uint8_t>(buffer + len, capacity - len));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return false;
    for (std::uint64_t at = start + len; head_len < head.size() && at < start + len + *n; ++at) {
      head[head_len++] = static_cast<char>(buffer[static_cast<std::size_t>(at - start)]);
    }
    // Matches that end before the new bytes were looked at already.
    std::size_t from = len > kKeep ? len - kKeep : 0;
    len += *n;
    const std::string_view text(reinterpret_cast<const char*>(buffer), len);
    for (std::size_t b = engine::find_pem_begin(text, from); b != std::string_view::npos;
         b = engine::find_pem_begin(text, from)) {
      if (line_start_at(b)) return true;
      from = b + 1;
    }
    if (len == capacity) {
      line_start_before = line_start_at(len - kKeep);
      std::memmove(buffer, buffer + (len - kKeep), kKeep);
      start += len - kKeep;
      len = kKeep;
    }
  }
}

}  // namespace quendrel::network
