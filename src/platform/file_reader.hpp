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
#include <utility>
#include <vector>

#include "platform/byte_buffer.hpp"
#include "platform/fd.hpp"

namespace quendrel::platform {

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

// What a directory listing said a path names (a DT_* value), handed from the
// walker that yields the path to the reader that opens it, on the same
// thread, without widening the path stream. Only the last path noted on the
// thread is kept, and only that very path gets its type back; any other
// gets DT_UNKNOWN, which costs the reader a stat and nothing else.
void note_listed_type(std::string_view path, unsigned char type);
unsigned char listed_type(std::string_view path);

// One regular file, opened once: its size from fstat, then its bytes read
// forward into one buffer only as far as they are asked for, so the first
// bytes and the whole contents cost one open between them.
class RegularFile {
 public:
  // Opens `path` for reading, unless `listed` (a DT_* value) says it names
  // something that is not a regular file; a path listed as anything but a
  // regular file or a link is refused without being opened, and one whose
  // type is unknown (or a link) is first stat'ed, so that no FIFO or device
  // is ever opened. The descriptor's own fstat has the last word.
  static std::expected<RegularFile, FileError> open(std::string_view path, unsigned char listed);
  // For a file the user names rather than one a walk finds (a configuration
  // file may be /dev/null or a pipe): opened whatever it is, without waiting
  // for a pipe's writer, and refused only as a directory. Anything but a
  // regular file reports size 0 and is read to its end.
  static std::expected<RegularFile, FileError> open_named(std::string_view path);

  // The size fstat gave when the file was opened.
  std::uint64_t size() const { return size_; }
  // The first min(n, size) bytes; reads only what is not in the buffer yet.
  std::expected<std::vector<std::uint8_t>, FileError> prefix(std::size_t n);
  // The whole contents, read on from where the earlier reads stopped, so
  // bytes added since they saw the end are read too; more than
  // kMaxFileBytes gives EFBIG. Afterwards only read_at serves, through the
  // same open, so that pieces read later come from the very file the
  // contents came from even if its name has been given to another.
  std::expected<ByteBuffer, FileError> take_whole();
  // Up to `n` bytes from `offset` on, into `out`, whatever the earlier reads
  // took and without keeping them: how many, 0 at the end. Bytes past the
  // first kMaxFileBytes give EFBIG.
  std::expected<std::size_t, FileError> read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n);

 private:
  RegularFile(Fd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  // Opens the NUL-free `path` and checks what the descriptor names.
  static std::expected<RegularFile, FileError> open_checked(const std::string& path, bool regular_only);
  // Reads on until `want` bytes are in or the file has ended.
  std::expected<void, FileError> fill(std::size_t want);

  Fd fd_;
  std::uint64_t size_ = 0;
  ByteBuffer buf_;
  std::size_t have_ = 0;
  bool at_end_ = false;
};

// The first min(n, size) bytes of a regular file.
std::expected<std::vector<std::uint8_t>, FileError> read_file_prefix(std::string_view path, std::size_t n);

// Which files read_whole_file reads: only regular ones, or, for a file the
// user names, anything but a directory (see RegularFile::open_named).
enum class FileKinds : std::uint8_t { RegularOnly, AnyButDirectory };

// The whole of a file, in one buffer sized from fstat and grown if the file
// grows while it is read. More than kMaxFileBytes gives EFBIG.
std::expected<std::vector<std::uint8_t>, FileError> read_whole_file(std::string_view path,
                                                                    FileKinds kinds = FileKinds::RegularOnly);

}  // namespace quendrel::platform
