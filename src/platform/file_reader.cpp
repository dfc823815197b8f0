#include "platform/file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <cerrno>
#include <string>

namespace platform {

namespace {

constexpr std::size_t kReadStep = std::size_t{1} << 20;

// A NUL-terminated copy; a path holding a NUL byte cannot name a file.
std::expected<std::string, FileError> c_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(FileError::os(EINVAL));
  return std::string(path);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A directory descriptor for the part of a long path before its last
// stretch; AT_FDCWD when the path is short enough for one call.
class Anchor {
 public:
  Anchor() = default;
  ~Anchor() { reset(AT_FDCWD); }
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = AT_FDCWD;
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

// Opens for reading and checks through the descriptor (not the name) that
// it is a regular file, so a swap between the two steps is caught.
std::expected<std::pair<int, std::uint64_t>, FileError> open_regular(std::string_view path) {
  auto p = c_path(path);
  if (!p) return std::unexpected(p.error());
  int fd;
  do {
    fd = open_any_length(*p, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(FileError::os(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(FileError::os(e));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(FileError::os(EISDIR));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(FileError::not_regular());
  }
  return std::pair<int, std::uint64_t>{fd, st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size)};
}

// Reads into buf[have, limit) until full or end of file; returns the new
// count or an errno.
std::expected<std::size_t, int> read_into(int fd, std::uint8_t* buf, std::size_t have,
                                          std::size_t limit, bool& eof) {
  eof = false;
  while (have < limit) {
    const std::size_t want = std::min(limit - have, kReadStep);
    const ssize_t r = ::read(fd, buf + have, want);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (r == 0) {
      eof = true;
      break;
    }
    have += static_cast<std::size_t>(r);
  }
  return have;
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

std::expected<std::vector<std::uint8_t>, FileError> read_file_prefix(std::string_view path,
                                                                     std::size_t n) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  Fd fd(opened->first);
  // Sized from what the system reports (one byte more, so the end of file
  // shows without a reallocation), never from `n` alone; grown only as bytes
  // actually arrive.
  const std::uint64_t hint = std::min<std::uint64_t>(opened->second, kMaxFileBytes) + 1;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(hint, n)));
  std::size_t have = 0;
  for (;;) {
    bool eof = false;
    auto got = read_into(fd.get(), buf.data(), have, buf.size(), eof);
    if (!got) return std::unexpected(FileError::os(got.error()));
    have = *got;
    if (eof || have >= n) break;
    buf.resize(have + std::min(n - have, kReadStep));
  }
  buf.resize(have);
  return buf;
}

std::expected<std::vector<std::uint8_t>, FileError> read_whole_file(std::string_view path) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  Fd fd(opened->first);
  if (opened->second > kMaxFileBytes) return std::unexpected(FileError::os(EFBIG));
  // One byte more than the reported size: a file that did not change ends
  // without any reallocation, and one byte past the limit proves a file too
  // large.
  const std::size_t limit = static_cast<std::size_t>(kMaxFileBytes) + 1;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(opened->second) + 1);
  std::size_t have = 0;
  for (;;) {
    bool eof = false;
    auto got = read_into(fd.get(), buf.data(), have, buf.size(), eof);
    if (!got) return std::unexpected(FileError::os(got.error()));
    have = *got;
    if (eof) break;
    if (have >= limit) return std::unexpected(FileError::os(EFBIG));
    // The file grew while it was read.
    buf.resize(have + std::min(limit - have, std::max<std::size_t>(have / 2, 64 * 1024)));
  }
  buf.resize(have);
  return buf;
}

}  // namespace platform
