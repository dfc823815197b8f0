#pragma once
// The content readers: `PosixUncachedFileReader` reads one file of the
// local file system each time it is asked; `CachedFileReader` wraps another
// reader and reads the wrapped file's contents only once.

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/contracts.hpp"
#include "model/scanned_object.hpp"
#include "platform/file_reader.hpp"

namespace quendrel::engine {

// The I/O error of a failed platform call.
common::IoError to_io_error(const platform::FileError& e);

// One file of the local file system. The file is opened once, at the first
// need, and that one open serves its size, its first bytes and its whole
// contents. A later whole read or first-bytes read opens the file afresh,
// but pieces read after a whole read come through the open it was read
// from, so they are the same file's bytes.
// The owner and the time come from the path itself (links followed), one
// stat for both, asked again after every successful read. Reads refuse
// anything but a regular file and files over 2^32 bytes.
class PosixUncachedFileReader final : public engine::ContentReader {
 public:
  // The type the walker's listing gave for `path`, when it noted one, spares
  // a stat and keeps what is not a regular file from being opened.
  explicit PosixUncachedFileReader(std::string path);

  const std::string& path() const { return path_; }

  common::Result<engine::ByteChunk, common::IoError> read() override;
  common::Result<common::Bytes, common::IoError> read_prefix(std::size_t n) override;
  // Through the same open as the first bytes; keeps nothing it reads.
  common::Result<std::size_t, common::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
  // From the file's metadata, symbolic links followed; always present.
  common::Result<std::optional<std::uint64_t>, common::IoError> size() override;
  // The owning user: id is the decimal uid, name the user name (or the uid
  // text when the user has no name); no group, no flags.
  common::Result<model::Permissions, common::IoError> permissions() override;
  common::Result<engine::FileTime, common::IoError> modification_date_time() override;
  // Set by a failed `read`, `read_prefix` or `size`, unless the file was
  // missing or is not a regular file.
  bool read_failed() const override { return read_failed_; }

 private:
  // The open file, opened now if it is not open yet.
  std::expected<platform::RegularFile*, platform::FileError> file();
  std::expected<platform::FileStat, platform::FileError> path_stat();
  // Notes `e` as a read failure when it is one; passes it on.
  const platform::FileError& noted(const platform::FileError& e);

  std::string path_;
  unsigned char listed_;
  std::optional<platform::RegularFile> file_;
  // The open of the last whole read, kept for the pieces.
  std::optional<platform::RegularFile> read_whole_;
  std::optional<platform::FileStat> path_stat_;
  bool read_failed_ = false;
};

// Reads the inner reader's contents once, on the first successful `read`,
// and serves every later `read`, and `size`, from that one buffer. A failed
// read is not cached: the next call tries again. `release_contents` lets the
// buffer go; pieces then come from the inner reader, the size stays that of
// the contents read, and a later `read` reads the file again.
//
// The first successful `permissions` and `modification_date_time` are kept
// too, because every object found in a file asks for them again (a network
// log of many records asks once per record). A successful `read` drops what
// was kept before it, so the owner and time served never predate the
// contents; failures are never kept.
template <class UncachedContentReaderType> class CachedFileReader final : public engine::ContentReader {
 public:
  explicit CachedFileReader(UncachedContentReaderType inner) : inner_(std::move(inner)) {}

  common::Result<engine::ByteChunk, common::IoError> read() override;
  // From the cache once the file is read; otherwise from the inner reader,
  // without loading the whole file.
  common::Result<common::Bytes, common::IoError> read_prefix(std::size_t n) override;
  // From the cache once the file is read; otherwise from the inner reader,
  // piece by piece, caching nothing.
  common::Result<std::size_t, common::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
  common::Result<std::optional<std::uint64_t>, common::IoError> size() override;
  common::Result<model::Permissions, common::IoError> permissions() override;
  common::Result<engine::FileTime, common::IoError> modification_date_time() override;
  bool read_failed() const override;
  void release_contents() override;

  UncachedContentReaderType& inner() { return inner_; }
  bool is_cached() const;

 private:
  UncachedContentReaderType inner_;
  mutable std::mutex mutex_;
  engine::ByteChunk cache_;
  // The size of the contents released, which `size` goes on serving.
  std::optional<std::uint64_t> released_size_;
  std::optional<model::Permissions> permissions_;
  std::optional<engine::FileTime> modified_;
};

template <class Inner> common::Result<engine::ByteChunk, common::IoError> CachedFileReader<Inner>::read() {
  std::lock_guard lock(mutex_);
  if (!cache_) {
    auto r = inner_.read();
    if (!r) return std::unexpected(std::move(r.error()));
    cache_ = *r ? std::move(*r) : std::make_shared<const platform::ByteBuffer>();
    released_size_.reset();
    permissions_.reset();
    modified_.reset();
  }
  return cache_;
}

template <class Inner>
common::Result<common::Bytes, common::IoError> CachedFileReader<Inner>::read_prefix(std::size_t n) {
  std::lock_guard lock(mutex_);
  if (cache_) {
    const std::size_t len = std::min(n, cache_->size());
    return common::Bytes(cache_->begin(), cache_->begin() + static_cast<std::ptrdiff_t>(len));
  }
  return inner_.read_prefix(n);
}

template <class Inner>
common::Result<std::size_t, common::IoError> CachedFileReader<Inner>::read_at(std::uint64_t offset,
                                                                              std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  if (cache_) {
    if (offset >= cache_->size()) return std::size_t{0};
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(cache_->size() - offset));
    std::copy_n(cache_->data() + offset, n, out.data());
    return n;
  }
  return inner_.read_at(offset, out);
}

template <class Inner> common::Result<std::optional<std::uint64_t>, common::IoError> CachedFileReader<Inner>::size() {
  std::lock_guard lock(mutex_);
  if (cache_) return std::optional<std::uint64_t>(cache_->size());
  if (released_size_) return std::optional<std::uint64_t>(*released_size_);
  return inner_.size();
}

template <class Inner> common::Result<model::Permissions, common::IoError> CachedFileReader<Inner>::permissions() {
  std::lock_guard lock(mutex_);
  if (!permissions_) {
    auto r = inner_.permissions();
    if (!r) return std::unexpected(std::move(r.error()));
    permissions_ = std::move(*r);
  }
  return *permissions_;
}

template <class Inner>
common::Result<engine::FileTime, common::IoError> CachedFileReader<Inner>::modification_date_time() {
  std::lock_guard lock(mutex_);
  if (!modified_) {
    auto r = inner_.modification_date_time();
    if (!r) return std::unexpected(std::move(r.error()));
    modified_ = *r;
  }
  return *modified_;
}

template <class Inner> bool CachedFileReader<Inner>::read_failed() const {
  std::lock_guard lock(mutex_);
  return inner_.read_failed();
}

template <class Inner> void CachedFileReader<Inner>::release_contents() {
  std::lock_guard lock(mutex_);
  if (!cache_) return;
  released_size_ = cache_->size();
  cache_.reset();
}

template <class Inner> bool CachedFileReader<Inner>::is_cached() const {
  std::lock_guard lock(mutex_);
  return cache_ != nullptr;
}

// The program's own reader is compiled once, in content_readers.cpp.
extern template class CachedFileReader<PosixUncachedFileReader>;

}  // namespace quendrel::engine
