#include "engine/sniff.hpp"

#include <memory>
#include <string>

#include "common/render.hpp"
#include "common/utf8.hpp"
#include "engine/pem.hpp"

namespace quendrel::engine {

namespace {

bool is_label_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         common::is_unicode_white_space(c);
}

// Errors that mean the file is not there for us: missing, forbidden, or not
// a regular file. Any other read failure leaves the file readable, with its
// first bytes unknown.
bool means_unreadable(const common::IoError& e) {
  using K = common::IoErrorKind;
  switch (e.kind()) {
    case K::NotFound:
    case K::PermissionDenied:
    case K::NotADirectory:
    case K::IsADirectory:
    case K::FilesystemLoop:
    case K::InvalidFilename: return true;
    case K::InvalidInput:
      // Not a regular file (a FIFO, a socket, a device).
      return !e.os_code().has_value();
    default: return false;
  }
}

}  // namespace

bool PemHeaderPattern::is_match(std::string_view text) const {
  static constexpr std::string_view kOpen = "-----BEGIN";
  static constexpr std::string_view kClose = "-----";
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = find_pem_begin(text, from);
    if (at == std::string_view::npos) return false;
    std::size_t pos = at + kOpen.size();
    std::size_t label_end = pos;
    bool any = false;
    while (pos < text.size()) {
      std::size_t next = pos;
      const auto cp = common::next_code_point(text, next);
      if (!cp || !is_label_char(*cp)) break;
      pos = next;
      label_end = pos;
      any = true;
    }
    if (any && text.substr(label_end, kClose.size()) == kClose) return true;
    from = at + 1;
  }
}

bool check_for_der_sequence_tag(ByteView bytes) { return !bytes.empty() && bytes[0] == 0x30; }

bool check_file_readable(std::string_view, engine::ContentReader& content_reader) {
  auto size = content_reader.size();
  if (!size || !*size) return false;
  return **size >= 1 && **size <= kMaxReadableSize;
}

common::Result<common::Bytes, engine::Error> read_contents_n(std::string_view path,
                                                             engine::ContentReader& content_reader, std::size_t n) {
  auto r = content_reader.read_prefix(n);
  if (!r) {
    std::string msg = "Error while extracting ";
    msg += std::to_string(n);
    msg += " bytes from file ";
    common::append_text_string(msg, path);
    msg += ": ";
    msg += r.error().display();
    // Built in place: a moved-from temporary variant trips a false
    // maybe-uninitialized warning of g++ 12.
    return common::Result<common::Bytes, engine::Error>(std::unexpect, engine::MiscError{std::move(msg)});
  }
  if (r->size() > n) r->resize(n);
  return std::move(*r);
}

const MatchData& populate_match_data(std::string_view path, engine::ContentReader& content_reader,
                                     engine::FileContext& file_context) {
  if (file_context.match_data) return *file_context.match_data;
  auto md = std::make_unique<MatchData>();

  if (check_file_readable(path, content_reader)) {
    auto prefix = content_reader.read_prefix(kFirstBytesLen);
    if (prefix) {
      md->is_readable = TriState::Yes;
      if (prefix->size() > kFirstBytesLen) prefix->resize(kFirstBytesLen);
      md->first_bytes = std::move(*prefix);
    } else if (!means_unreadable(prefix.error())) {
      // Readable, but its first bytes could not be had; the error goes no
      // further.
      md->is_readable = TriState::Yes;
    }
  }

  if (md->first_bytes) {
    const std::string_view text = as_text(*md->first_bytes);
    // A multi-byte character cut at the end of the window makes the whole
    // window invalid, and so not PEM.
    md->is_utf8 = common::is_valid_utf8(text) ? TriState::Yes : TriState::No;
    if (md->is_utf8 == TriState::Yes && kPemHeaderPattern.is_match(text)) md->is_pem = TriState::Yes;
    md->is_der = check_for_der_sequence_tag(*md->first_bytes) ? TriState::Yes : TriState::No;
  }

  for (TriState* t : {&md->is_readable, &md->is_utf8, &md->is_pem, &md->is_der}) {
    if (*t == TriState::Unknown) *t = TriState::No;
  }
  md->populated = true;
  file_context.match_data = std::move(md);
  return *file_context.match_data;
}

bool match_pem_or_der(std::string_view path, engine::ContentReader& content_reader, engine::FileContext& file_context) {
  const MatchData& md = populate_match_data(path, content_reader, file_context);
  return md.is_pem == TriState::Yes || md.is_der == TriState::Yes;
}

}  // namespace quendrel::engine
