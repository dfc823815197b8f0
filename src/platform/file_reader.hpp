#pragma once
// The Linux stand-in for the Windows file layer: metadata and reading of one
// file. Every scanned file may be hostile, so reading opens with
// O_NONBLOCK|O_NOCTTY (a path swapped for a FIFO or a terminal cannot block
// the scan), refuses anything that is not a regular file, and never reads
// more than kMaxFileBytes.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The largest file that is ever read: 2^32 bytes.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 32;

struct FileError {
  enum class Kind : std::uint8_t {
    Os,              // `os_code` holds the errno value
    NotRegularFile,  // a FIFO, socket or device (directories give EISDIR)
  };
  Kind kind = Kind::Os;
  int os_code = 0;

  static FileError os(int code) { return {Kind::Os, code}; }
  static FileError not_regular() { return {Kind::NotRegularFile, 0}; }
  friend bool operator==(const FileError&, const FileError&) = default;
};

struct FileStat {
  std::uint64_t size = 0;
  bool is_regular = false;
  // Last modification, since the Unix epoch (negative before 1970).
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::uint32_t uid = 0;
};

// open(2) and stat(2)/lstat(2) for a path of any length, in the POSIX
// manner (-1 and errno on failure). A path too long for one call is resolved
// in stretches shorter than PATH_MAX, each opened with openat(2) relative to
// the last, so links are followed exactly as one call would follow them. The
// path must hold no NUL byte.
int open_any_length(const std::string& path, int flags);
int stat_any_length(const std::string& path, struct stat& st, bool follow_last_link);

// stat(2), symbolic links followed.
std::expected<FileStat, FileError> stat_path(std::string_view path);

// The first min(n, size) bytes of a regular file.
std::expected<std::vector<std::uint8_t>, FileError> read_file_prefix(std::string_view path,
                                                                     std::size_t n);

// The whole of a regular file, in one buffer sized from fstat and grown if
// the file grows while it is read. More than kMaxFileBytes gives EFBIG.
std::expected<std::vector<std::uint8_t>, FileError> read_whole_file(std::string_view path);

}  // namespace platform
