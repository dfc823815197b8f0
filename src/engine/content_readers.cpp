#include "engine/content_readers.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "model/scanned_object.hpp"
#include "platform/file_owner.hpp"

namespace scanner_core_common_impls {

namespace {

// A failure to read that leaves no gap in the scan: the path names nothing
// (any more), or something that is not a file to inspect.
bool is_absent_or_not_a_file(const platform::FileError& e) {
  if (e.kind == platform::FileError::Kind::NotRegularFile) return true;
  switch (e.os_code) {
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
      return true;
    default:
      return false;
  }
}

}  // namespace

const platform::FileError& WindowsUncachedFileReader::noted(const platform::FileError& e) {
  if (read_failed_ || is_absent_or_not_a_file(e)) return e;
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

common::IoError to_io_error(const platform::FileError& e) {
  if (e.kind == platform::FileError::Kind::NotRegularFile) {
    return common::IoError::custom(common::IoErrorKind::InvalidInput, "not a regular file");
  }
  return common::IoError::from_errno(e.os_code);
}

common::Result<scanner_core_traits::ByteChunk, common::IoError> WindowsUncachedFileReader::read() {
  auto r = platform::read_whole_file(path_);
  if (!r) return std::unexpected(to_io_error(noted(r.error())));
  return std::make_shared<const common::Bytes>(std::move(*r));
}

common::Result<common::Bytes, common::IoError> WindowsUncachedFileReader::read_prefix(std::size_t n) {
  auto r = platform::read_file_prefix(path_, n);
  if (!r) return std::unexpected(to_io_error(noted(r.error())));
  return std::move(*r);
}

common::Result<std::optional<std::uint64_t>, common::IoError> WindowsUncachedFileReader::size() {
  auto st = platform::stat_path(path_);
  if (!st) return std::unexpected(to_io_error(noted(st.error())));
  return std::optional<std::uint64_t>(st->size);
}

common::Result<fs_scan_models::Permissions, common::IoError> WindowsUncachedFileReader::permissions() {
  auto owner = platform::file_owner(path_);
  if (!owner) return std::unexpected(to_io_error(owner.error()));
  fs_scan_models::Permissions p;
  p.user = fs_scan_models::OwnerAndFlags{std::move(owner->id), std::move(owner->name), {}};
  return p;
}

common::Result<scanner_core_traits::FileTime, common::IoError>
WindowsUncachedFileReader::modification_date_time() {
  auto st = platform::stat_path(path_);
  if (!st) return std::unexpected(to_io_error(st.error()));
  using namespace std::chrono;
  return scanner_core_traits::FileTime(seconds(st->mtime_sec) + nanoseconds(st->mtime_nsec));
}

}  // namespace scanner_core_common_impls
