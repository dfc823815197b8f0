#pragma once
// The per-file sniff: is the file a readable regular file of 1 to 2^32
// bytes, what are its first 1024 bytes, and do they look like PEM text or
// like a DER structure. It runs once per file, in the first `matches` that
// asks, and reads only the first bytes and the file's size.

#include <cstddef>
#include <string_view>

#include "common/result.hpp"
#include "engine/contracts.hpp"
#include "engine/file_data.hpp"

namespace quendrel::engine {

// How many leading bytes the sniff keeps.
inline constexpr std::size_t kFirstBytesLen = 1024;
// The largest file that is sniffed and read: 2^32 bytes.
inline constexpr std::uint64_t kMaxReadableSize = std::uint64_t{1} << 32;

// "-----BEGIN[a-zA-Z0-9\s]+-----", searched anywhere in a text, where \s is
// any character with the Unicode White_Space property. Matched by hand: the
// character class holds no hyphen, so the leftmost match needs no
// backtracking.
struct PemHeaderPattern {
  bool is_match(std::string_view text) const;
};
inline constexpr PemHeaderPattern kPemHeaderPattern{};

bool check_for_der_sequence_tag(ByteView bytes);

// The size test of the sniff: a present size of 1 to 2^32 bytes.
bool check_file_readable(std::string_view path, engine::ContentReader& content_reader);

// The first min(n, size) bytes, or MiscError "Error while extracting <n>
// bytes from file <path>: <I/O error>". Reads no more than n bytes.
common::Result<common::Bytes, engine::Error> read_contents_n(std::string_view path,
                                                             engine::ContentReader& content_reader, std::size_t n);

// Runs the sniff unless it has run for this file; never fails.
const MatchData& populate_match_data(std::string_view path, engine::ContentReader& content_reader,
                                     engine::FileContext& file_context);

// The sniff, then: do the first bytes look like PEM or like DER?
bool match_pem_or_der(std::string_view path, engine::ContentReader& content_reader, engine::FileContext& file_context);

}  // namespace quendrel::engine
