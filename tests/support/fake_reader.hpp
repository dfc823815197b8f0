#pragma once
// Test doubles for the engine: an in-memory content reader that counts its
// calls, and one that only hands out a fixed text.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/contracts.hpp"
#include "model/finding.hpp"
#include "model/scanned_object.hpp"

namespace engine_test {

struct FakeState {
  std::string contents;
  std::optional<std::uint64_t> reported_size;  // defaults to contents.size()
  int read_failures = 0;                       // reads that fail before one succeeds
  std::optional<common::IoError> prefix_error;
  common::IoError error = common::IoError::from_errno(EIO);
  int reads = 0;
  int prefix_reads = 0;
  std::size_t last_prefix_n = 0;
  int size_calls = 0;
};

class FakeReader final : public scanner_core_traits::ContentReader {
 public:
  explicit FakeReader(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}

  common::Result<scanner_core_traits::ByteChunk, common::IoError> read() override {
    ++s_->reads;
    if (s_->read_failures > 0) {
      --s_->read_failures;
      return std::unexpected(s_->error);
    }
    return std::make_shared<const platform::ByteBuffer>(s_->contents.begin(), s_->contents.end());
  }
  common::Result<common::Bytes, common::IoError> read_prefix(std::size_t n) override {
    ++s_->prefix_reads;
    s_->last_prefix_n = n;
    if (s_->prefix_error) return std::unexpected(*s_->prefix_error);
    const auto len = std::min(n, s_->contents.size());
    return common::Bytes(s_->contents.begin(), s_->contents.begin() + static_cast<std::ptrdiff_t>(len));
  }
  common::Result<std::optional<std::uint64_t>, common::IoError> size() override {
    ++s_->size_calls;
    return s_->reported_size ? s_->reported_size : std::optional<std::uint64_t>(s_->contents.size());
  }
  common::Result<fs_scan_models::Permissions, common::IoError> permissions() override {
    return fs_scan_models::Permissions{};
  }
  common::Result<scanner_core_traits::FileTime, common::IoError> modification_date_time() override {
    return scanner_core_traits::FileTime{};
  }

 private:
  std::shared_ptr<FakeState> s_;
};

inline std::shared_ptr<FakeState> state(std::string contents) {
  auto s = std::make_shared<FakeState>();
  s->contents = std::move(contents);
  return s;
}

// A reader of `contents` for tests that count nothing.
class TextReader final : public scanner_core_traits::ContentReader {
 public:
  explicit TextReader(std::string contents) : reader_(state(std::move(contents))) {}
  common::Result<scanner_core_traits::ByteChunk, common::IoError> read() override { return reader_.read(); }
  common::Result<common::Bytes, common::IoError> read_prefix(std::size_t n) override { return reader_.read_prefix(n); }
  common::Result<std::optional<std::uint64_t>, common::IoError> size() override { return reader_.size(); }
  common::Result<fs_scan_models::Permissions, common::IoError> permissions() override { return reader_.permissions(); }
  common::Result<scanner_core_traits::FileTime, common::IoError> modification_date_time() override {
    return reader_.modification_date_time();
  }

 private:
  FakeReader reader_;
};

inline std::string text(const common::Bytes& b) { return std::string(b.begin(), b.end()); }
inline std::string text(const platform::ByteBuffer& b) { return std::string(b.begin(), b.end()); }

}  // namespace engine_test
