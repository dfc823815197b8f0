#include "platform/file_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace quendrel::platform {

namespace {

constexpr std::size_t kReadStep = std::size_t{1} << 20;

// A NUL-terminated copy; a path holding a NUL byte cannot name a file.
std::expected<std::string, FileError> c_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(FileError::os(EINVAL));
  return std::string(path);
}

// A directory descriptor for the part of a long path before its last
// stretch; AT_FDCWD when the path is short enough for one call.
class Anchor {
 public:
  int get() const { return fd_ ? fd_.get() : AT_FDCWD; }
  void reset(int fd) { fd_.reset(fd); }

 private:
  Fd fd_;
};

// Walks `rest` forward until what remains fits one call, leaving `anchor` on
// the directory it is relative to. Each stretch ends at a slash, so every
// openat resolves whole components; a single component longer than PATH_MAX
// cannot name a file and gives ENAMETOOLONG. Returns 0 or an errno.
int anchor_long_path(std::string_view& rest, Anchor& anchor) {
  while (rest.size() >= PATH_MAX) {
    const std::size_t cut = rest.rfind('/', PATH_MAX - 1);
    if (cut == std::string_view::npos) return ENAMETOOLONG;
    const std::string stretch(rest.substr(0, cut == 0 ? 1 : cut));
    int fd;
    do {
      fd = ::openat(anchor.get(), stretch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    anchor.reset(fd);
    rest.remove_prefix(cut + 1);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  return 0;
}

// The last path a walker noted on this thread, and its listed type.
std::string& listed_path() {
  thread_local std::string path;
  return path;
}
unsigned char& listed_path_type() {
  thread_local unsigned char type = DT_UNKNOWN;
  return type;
}

}  // namespace

int open_any_length(const std::string& path, int flags) {
  if (path.size() < PATH_MAX) return ::open(path.c_str(), flags);
  std::string_view rest = path;
  Anchor anchor;
  if (const int err = anchor_long_path(rest, anchor); err != 0) {
    errno = err;
    return -1;
  }
  const int fd = ::openat(anchor.get(), rest.empty() ? "." : std::string(rest).c_str(), flags);
  const int err = errno;
  anchor.reset(AT_FDCWD);
  errno = err;
  return fd;
}

int stat_any_length(const std::string& path, struct stat& st, bool follow_last_link) {
  const int at_flags = follow_last_link ? 0 : AT_SYMLINK_NOFOLLOW;
  if (path.size() < PATH_MAX) return ::fstatat(AT_FDCWD, path.c_str(), &st, at_flags);
  std::string_view rest = path;
  Anchor anchor;
  if (const int err = anchor_long_path(rest, anchor); err != 0) {
    errno = err;
    return -1;
  }
  const int rc = ::fstatat(anchor.get(), rest.empty() ? "." : std::string(rest).c_str(), &st, at_flags);
  const int err = errno;
  anchor.reset(AT_FDCWD);
  errno = err;
  return rc;
}

std::expected<FileStat, FileError> stat_path(std::string_view path) {
  auto p = c_path(path);
  if (!p) return std::unexpected(p.error());
  struct stat st {};
  if (stat_any_length(*p, st, true) != 0) return std::unexpected(FileError::os(errno));
  FileStat out;
  out.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  out.is_regular = S_ISREG(st.st_mode);
  out.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  out.uid = static_cast<std::uint32_t>(st.st_uid);
  return out;
}

void note_listed_type(std::string_view path, unsigned char type) {
  // Assigned, not replaced: the string keeps its capacity from path to path.
  listed_path().assign(path);
  listed_path_type() = type;
}

unsigned char listed_type(std::string_view path) {
  return listed_path() == path ? listed_path_type() : static_cast<unsigned char>(DT_UNKNOWN);
}

std::expected<RegularFile, FileError> RegularFile::open(std::string_view path, unsigned char listed) {
  auto p = c_path(path);
  if (!p) return std::unexpected(p.error());
  if (listed != DT_REG && listed != DT_LNK && listed != DT_UNKNOWN) {
    return std::unexpected(listed == DT_DIR ? FileError::os(EISDIR) : FileError::not_regular());
  }
  if (listed != DT_REG) {
    struct stat st {};
    if (stat_any_length(*p, st, true) != 0) return std::unexpected(FileError::os(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(FileError::os(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(FileError::not_regular());
  }
  return open_checked(*p, true);
}

std::expected<RegularFile, FileError> RegularFile::open_named(std::string_view path) {
  auto p = c_path(path);
  if (!p) return std::unexpected(p.error());
  return open_checked(*p, false);
}

std::expected<RegularFile, FileError> RegularFile::open_checked(const std::string& path, bool regular_only) {
  int fd;
  do {
    fd = open_any_length(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(FileError::os(errno));
  Fd owned(fd);
  // Checked through the descriptor, not the name, so a swap since the
  // listing is caught.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(FileError::os(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(FileError::os(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    if (regular_only) return std::unexpected(FileError::not_regular());
    return RegularFile(std::move(owned), 0);
  }
  return RegularFile(std::move(owned), st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size));
}

std::expected<void, FileError> RegularFile::fill(std::size_t want) {
  if (buf_.size() < want) buf_.resize_unset(want);
  while (!at_end_ && have_ < want) {
    const std::size_t asked = std::min(want - have_, kReadStep);
    const ssize_t r = ::read(fd_.get(), buf_.data() + have_, asked);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileError::os(errno));
    }
    have_ += static_cast<std::size_t>(r);
    // A regular file reads short only at its end. A short read that stops
    // exactly at the size fstat gave is that end, so no read of 0 bytes is
    // spent to learn it; a file that grew since fills the byte asked for
    // beyond its size and is read on.
    if (r == 0 || (static_cast<std::size_t>(r) < asked && have_ == size_)) at_end_ = true;
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, FileError> RegularFile::prefix(std::size_t n) {
  // One byte past the reported size when the file is shorter than `n`, so
  // that a small file is complete, and known to be, after one read.
  const std::uint64_t want = std::min<std::uint64_t>(n, std::min(size_, kMaxFileBytes) + 1);
  if (auto filled = fill(static_cast<std::size_t>(want)); !filled) return std::unexpected(filled.error());
  const std::size_t len = std::min(n, have_);
  return std::vector<std::uint8_t>(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(len));
}

std::expected<ByteBuffer, FileError> RegularFile::take_whole() {
  if (size_ > kMaxFileBytes) return std::unexpected(FileError::os(EFBIG));
  // One byte past the reported size: a file that did not change ends with a
  // short read and no reallocation, and one byte past the limit proves a
  // file too large.
  const std::size_t limit = static_cast<std::size_t>(kMaxFileBytes) + 1;
  std::size_t want = std::max(static_cast<std::size_t>(size_), have_) + 1;
  // An end seen by an earlier call may have moved since: one read probes
  // for bytes added in between. Within this call a short read at the size
  // is the end.
  at_end_ = false;
  for (;;) {
    if (auto filled = fill(want); !filled) return std::unexpected(filled.error());
    if (have_ >= limit) return std::unexpected(FileError::os(EFBIG));
    if (at_end_) break;
    // The file grew while it was read.
    want = have_ + std::min(limit - have_, std::max<std::size_t>(have_ / 2, 64 * 1024));
  }
  buf_.resize_unset(have_);
  have_ = 0;
  return std::exchange(buf_, ByteBuffer{});
}

std::expected<std::size_t, FileError> RegularFile::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  if (!fd_.valid()) return std::unexpected(FileError::os(EBADF));
  // At the limit, one byte more tells a file of exactly 2^32 bytes from a
  // larger one.
  std::uint8_t probe = 0;
  if (offset >= kMaxFileBytes) {
    out = &probe;
    n = 1;
  } else {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, kMaxFileBytes - offset));
  }
  for (;;) {
    const ssize_t r = ::pread(fd_.get(), out, n, static_cast<off_t>(offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileError::os(errno));
    }
    if (offset >= kMaxFileBytes && r > 0) return std::unexpected(FileError::os(EFBIG));
    return static_cast<std::size_t>(r);
  }
}

std::expected<std::vector<std::uint8_t>, FileError> read_file_prefix(std::string_view path, std::size_t n) {
  auto file = RegularFile::open(path, DT_UNKNOWN);
  if (!file) return std::unexpected(file.error());
  return file->prefix(n);
}

std::expected<std::vector<std::uint8_t>, FileError> read_whole_file(std::string_view path, FileKinds kinds) {
  auto file = kinds == FileKinds::RegularOnly ? RegularFile::open(path, DT_UNKNOWN) : RegularFile::open_named(path);
  if (!file) return std::unexpected(file.error());
  auto whole = file->take_whole();
  if (!whole) return std::unexpected(whole.error());
  return std::vector<std::uint8_t>(whole->begin(), whole->end());
}

}  // namespace quendrel::platform
