#include "network/network_log.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <climits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/any_error.hpp"
#include "common/utf8.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"
#include "network/network_metadata.hpp"
#include "network/zeek_records.hpp"

namespace quendrel::network {

using model::CryptographicNetworkMetadata;
using model::OnPremCryptographicMetadata;
using model::ZeekMetadata;

namespace {

// ICU works on 32-bit lengths, so a large text is mapped in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 24;

struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// Where a piece may end without changing the mapping: after a character that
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

std::size_t piece_end(std::string_view text, std::size_t begin) {
  if (text.size() - begin <= kChunk) return text.size();
  const std::size_t limit = begin + kChunk;
  for (std::size_t i = limit; i > begin + kChunk / 2; --i) {
    if (is_context_break(text[i - 1])) return i;
  }
  // No break nearby (a pathological run of letters): end at a code point
  // boundary instead.
  std::size_t i = limit;
  while (i > begin + 1 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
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

engine::Error log_error(std::string_view message, common::AnyError cause) {
  return engine::NetworkLogError{std::string(message), std::move(cause)};
}

// Reads and converts one trimmed line by the log's kind.
common::Result<ZeekMetadata, engine::Error> record_from_line(engine::NetworkLogType kind, std::string_view line) {
  const LogKindTexts texts = texts_for(kind);
  auto convert = [&](const auto& read) -> common::Result<ZeekMetadata, engine::Error> {
    if (!read) return std::unexpected(log_error(texts.read_failure, common::AnyError::of(read.error())));
    auto converted = network::try_from(*read);
    if (!converted) return std::unexpected(log_error(texts.convert_failure, common::AnyError::of(converted.error())));
    return ZeekMetadata{std::move(*converted)};
  };
  switch (kind) {
    case engine::NetworkLogType::Http: return convert(zeek::read_http_record(line));
    case engine::NetworkLogType::Dns: return convert(zeek::read_dns_record(line));
    case engine::NetworkLogType::Tls: return convert(zeek::read_tls_record(line));
    case engine::NetworkLogType::X509: return convert(zeek::read_x509_record(line));
  }
  return std::unexpected(log_error(texts.read_failure, common::AnyError::from_text("unknown log kind")));
}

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

}  // namespace

std::string unicode_lower_case(std::string_view text) {
  std::string out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no language-specific rules.
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status) || !map) return std::string(text);
  out.reserve(text.size());
  std::string piece;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = piece_end(text, begin);
    const auto src_len = static_cast<int32_t>(end - begin);
    // Lower-casing grows UTF-8 by at most half again (e.g. U+0130).
    piece.resize(static_cast<std::size_t>(src_len) + static_cast<std::size_t>(src_len) / 2 + 16);
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), piece.data(), static_cast<int32_t>(piece.size()), text.data() + begin,
                                     src_len, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && n > 0) {
      piece.resize(static_cast<std::size_t>(n));
      status = U_ZERO_ERROR;
      n = ucasemap_utf8ToLower(map.get(), piece.data(), n, text.data() + begin, src_len, &status);
    }
    if (U_FAILURE(status) || n < 0) {
      out.append(text.substr(begin, end - begin));
    } else {
      out.append(piece.data(), static_cast<std::size_t>(n));
    }
    begin = end;
  }
  return out;
}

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

engine::ExtractResult NetworkLogMatchAndExtract::extract(std::string_view path, engine::ContentReader& content_reader,
                                                         engine::FileContext& file_context) const {
  const engine::ExtractData& data = engine::populate_extract_data(path, content_reader, file_context);
  if (!data.contents) return engine::Finding{};
  std::optional<CryptographicNetworkMetadata> joined;
  for (const engine::FileContents* item : engine::get_all_contents(*data.contents)) {
    auto result = operation(path, *item);
    // A log that fails anywhere gives nothing, without a message.
    if (!result || !*result) continue;
    const auto* network = (*result)->as_any().downcast<CryptographicNetworkMetadata>();
    if (!network) continue;
    if (!joined) joined.emplace();
    for (const auto& record : network->zeek) joined->zeek.push_back(record);
  }
  if (!joined) return engine::Finding{};
  return std::make_unique<OnPremCryptographicMetadata>(std::move(*joined));
}

engine::ExtractResult NetworkLogMatchAndExtract::operation(std::string_view, const engine::FileContents& content) {
  return extract_from_zeek_log(item_bytes(content));
}

engine::ExtractResult NetworkLogMatchAndExtract::extract_from_zeek_log(engine::ByteView bytes) {
  const std::string_view raw = engine::as_text(bytes);
  std::string decoded;
  std::string_view text = raw;
  if (!common::is_valid_utf8(raw)) {
    decoded = common::lossy_utf8(raw);
    text = decoded;
  }
  const std::string lower = unicode_lower_case(text);
  const auto kind = engine::detect_network_log_type(lower);
  if (!kind) return engine::Finding{};

  CryptographicNetworkMetadata finding;
  const std::string_view all(lower);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? all.size() : end + 1;
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r' && end != all.size()) line.remove_suffix(1);
    start = next;
    line = common::trim_white_space(line);
    if (line.empty()) continue;
    auto record = record_from_line(*kind, line);
    if (!record) return std::unexpected(std::move(record.error()));
    finding.zeek.push_back(std::move(*record));
  }
  if (finding.zeek.empty()) return engine::Finding{};
  return std::make_unique<OnPremCryptographicMetadata>(std::move(finding));
}

}  // namespace quendrel::network
