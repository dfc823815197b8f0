#pragma once
// The engine's per-file state: the sniff (`MatchData`) and the content split
// (`ExtractData`) with its content items. Both hang off the file's
// `FileContext` and are computed at most once per file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/render.hpp"
#include "engine/contracts.hpp"
#include "engine/network_log_type.hpp"
#include "engine/pem.hpp"

namespace quendrel::engine {

using ByteView = std::span<const std::uint8_t>;

inline std::string_view as_text(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
inline ByteView as_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

enum class TriState : std::uint8_t { Unknown, Yes, No };

// The sniff of one file.
struct MatchData {
  // The first min(1024, size) bytes; absent when the file is unreadable or
  // its first bytes could not be read.
  std::optional<common::Bytes> first_bytes;
  bool populated = false;
  TriState is_readable = TriState::Unknown;
  // The first bytes are valid UTF-8 throughout; several matchers need this,
  // so it is worked out once here.
  TriState is_utf8 = TriState::Unknown;
  // The first bytes are UTF-8 text holding a PEM header.
  TriState is_pem = TriState::Unknown;
  // The first byte is 0x30, the DER tag of a SEQUENCE.
  TriState is_der = TriState::Unknown;
};

// The content items. Every byte view points into the file's buffer, which
// `ExtractData` keeps alive.
struct RawBytes {
  ByteView bytes;
};
// The whole file is exactly one complete DER object.
struct CompleteDer {
  ByteView bytes;
};
struct FileContentsPemBlock {
  // The block's decoded contents are exactly one complete DER object.
  bool complete_der = false;
  PemBlock pem;
};
// A Zeek log; `bytes` are the file's bytes as read, not case-folded.
struct NetworkLog {
  NetworkLogType kind;
  ByteView bytes;
};

// In declared order: RawBytes, CompleteDer, PemBlock, NetworkLog.
using FileContents = std::variant<RawBytes, CompleteDer, FileContentsPemBlock, NetworkLog>;

// One item, or two or more PEM blocks in file order.
struct FileContentsData {
  struct Single {
    FileContents item;
  };
  struct List {
    std::vector<FileContents> items;
  };
  std::variant<Single, List> value;
};

// The references to the items of `data`, in order.
std::vector<const FileContents*> get_all_contents(const FileContentsData& data);

// The content split of one file.
struct ExtractData {
  // The whole file, once read; content items view into it.
  engine::ByteChunk buffer;
  // Absent when the file's contents could not be read.
  std::optional<FileContentsData> contents;
  bool populated = false;
};

}  // namespace quendrel::engine
