#include "engine/content_readers.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "model/scanned_object.hpp"
#include "platform/file_owner.hpp"

namespace quendrel::engine {

namespace {

// A failure to read that leaves no gap in the scan: the path names nothing
// (any more), or something that is not a file to inspect.
bool is_absent_or_not_a_file(const platform::FileError& e) {
  if (e.kind == platform::FileError::Kind::NotRegularFile) return true;
  switch (e.os_code) {
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ELOOP: return true;
    default: return false;
  }
}

}  // namespace

common::IoError to_io_error(const platform::FileError& e) {
  if (e.kind == platform::FileError::Kind::NotRegularFile) {
    return common::IoError::custom(common::IoErrorKind::InvalidInput, "not a regular file");
  }
  return common::IoError::from_errno(e.os_code);
}

PosixUncachedFileReader::PosixUncachedFileReader(std::string path)
    : path_(std::move(path)), listed_(platform::listed_type(path_)) {}

const platform::FileError& PosixUncachedFileReader::noted(const platform::FileError& e) {
  if (read_failed_ || is_absent_or_not_a_file(e)) return e;
  if (listed_ == DT_REG) {
    read_failed_ = true;
    return e;
  }
  // Open failures (access denied above all) do not say what the path names;
  // only a regular file, or one whose type cannot be had either, is a gap.
  struct stat st {};
  if (path_.find('\0') == std::string::npos && platform::stat_any_length(path_, st, true) == 0) {
    read_failed_ = S_ISREG(st.st_mode);
  } else {
    read_failed_ = errno != ENOENT && errno != ENOTDIR;
  }
  return e;
}

std::expected<platform::RegularFile*, platform::FileError> PosixUncachedFileReader::file() {
  if (!file_) {
    auto opened = platform::RegularFile::open(path_, listed_);
    if (!opened) return std::unexpected(opened.error());
    file_.emplace(std::move(*opened));
  }
  return &*file_;
}

std::expected<platform::FileStat, platform::FileError> PosixUncachedFileReader::path_stat() {
  if (!path_stat_) {
    auto st = platform::stat_path(path_);
    if (!st) return std::unexpected(st.error());
    path_stat_ = *st;
  }
  return *path_stat_;
}

common::Result<engine::ByteChunk, common::IoError> PosixUncachedFileReader::read() {
  auto f = file();
  if (!f) return std::unexpected(to_io_error(noted(f.error())));
  auto whole = (*f)->take_whole();
  if (!whole) {
    file_.reset();
    return std::unexpected(to_io_error(noted(whole.error())));
  }
  read_whole_ = std::move(file_);
  file_.reset();
  // The owner and time asked for from now on must not predate the contents.
  path_stat_.reset();
  return std::make_shared<const platform::ByteBuffer>(std::move(*whole));
}

common::Result<common::Bytes, common::IoError> PosixUncachedFileReader::read_prefix(std::size_t n) {
  auto f = file();
  if (!f) return std::unexpected(to_io_error(noted(f.error())));
  auto r = (*f)->prefix(n);
  if (!r) {
    file_.reset();
    return std::unexpected(to_io_error(noted(r.error())));
  }
  return std::move(*r);
}

common::Result<std::size_t, common::IoError> PosixUncachedFileReader::read_at(std::uint64_t offset,
                                                                              std::span<std::uint8_t> out) {
  // After a whole read, the pieces come from the file that was read.
  auto f = !file_ && read_whole_ ? std::expected<platform::RegularFile*, platform::FileError>(&*read_whole_) : file();
  if (!f) return std::unexpected(to_io_error(noted(f.error())));
  auto r = (*f)->read_at(offset, out.data(), out.size());
  if (!r) return std::unexpected(to_io_error(noted(r.error())));
  return *r;
}

common::Result<std::optional<std::uint64_t>, common::IoError> PosixUncachedFileReader::size() {
  if (auto f = file()) return std::optional<std::uint64_t>((*f)->size());
  // What cannot be opened may still have a size (a file the account may
  // not read, a FIFO).
  auto st = platform::stat_path(path_);
  if (!st) return std::unexpected(to_io_error(noted(st.error())));
  return std::optional<std::uint64_t>(st->size);
}

common::Result<model::Permissions, common::IoError> PosixUncachedFileReader::permissions() {
  auto st = path_stat();
  if (!st) return std::unexpected(to_io_error(st.error()));
  model::Permissions p;
  p.user = model::OwnerAndFlags{std::to_string(st->uid), platform::user_name_or_id(st->uid), {}};
  return p;
}

common::Result<engine::FileTime, common::IoError> PosixUncachedFileReader::modification_date_time() {
  auto st = path_stat();
  if (!st) return std::unexpected(to_io_error(st.error()));
  using namespace std::chrono;
  return engine::FileTime(seconds(st->mtime_sec) + nanoseconds(st->mtime_nsec));
}

template class CachedFileReader<PosixUncachedFileReader>;

}  // namespace quendrel::engine
