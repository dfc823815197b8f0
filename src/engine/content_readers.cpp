#include "engine/content_readers.hpp"

#include "model/scanned_object.hpp"
#include "platform/file_owner.hpp"

namespace scanner_core_common_impls {

common::IoError to_io_error(const platform::FileError& e) {
  if (e.kind == platform::FileError::Kind::NotRegularFile) {
    return common::IoError::custom(common::IoErrorKind::InvalidInput, "not a regular file");
  }
  return common::IoError::from_errno(e.os_code);
}

common::Result<scanner_core_traits::ByteChunk, common::IoError> WindowsUncachedFileReader::read() {
  auto r = platform::read_whole_file(path_);
  if (!r) return std::unexpected(to_io_error(r.error()));
  return std::make_shared<const common::Bytes>(std::move(*r));
}

common::Result<common::Bytes, common::IoError> WindowsUncachedFileReader::read_prefix(std::size_t n) {
  auto r = platform::read_file_prefix(path_, n);
  if (!r) return std::unexpected(to_io_error(r.error()));
  return std::move(*r);
}

common::Result<std::optional<std::uint64_t>, common::IoError> WindowsUncachedFileReader::size() {
  auto st = platform::stat_path(path_);
  if (!st) return std::unexpected(to_io_error(st.error()));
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
