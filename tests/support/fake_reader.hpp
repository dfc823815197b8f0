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
  std::optional<quendrel::common::IoError> prefix_error;
  quendrel::common::IoError error = quendrel::common::IoError::from_errno(EIO);
  int reads = 0;
  int prefix_reads = 0;
  std::size_t last_prefix_n = 0;
  int size_calls = 0;
};

class FakeReader final : public quendrel::engine::ContentReader {
 public:
  explicit FakeReader(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}

  quendrel::common::Result<quendrel::engine::ByteChunk, quendrel::common::IoError> read() override {
    ++s_->reads;
    if (s_->read_failures > 0) {
      --s_->read_failures;
      return std::unexpected(s_->error);
    }
    return std::make_shared<const quendrel::platform::ByteBuffer>(s_->contents.begin(), s_->contents.end());
  }
  quendrel::common::Result<quendrel::common::Bytes, quendrel::common::IoError> read_prefix(std::size_t n) override {
    ++s_->prefix_reads;
    s_->last_prefix_n = n;
    if (s_->prefix_error) return std::unexpected(*s_->prefix_error);
    const auto len = std::min(n, s_->contents.size());
    return quendrel::common::Bytes(s_->contents.begin(), s_->contents.begin() + static_cast<std::ptrdiff_t>(len));
  }
  quendrel::common::Result<std::optional<std::uint64_t>, quendrel::common::IoError> size() override {
    ++s_->size_calls;
    return s_->reported_size ? s_->reported_size : std::optional<std::uint64_t>(s_->contents.size());
  }
  quendrel::common::Result<quendrel::model::Permissions, quendrel::common::IoError> permissions() override {
    return quendrel::model::Permissions{};
  }
  quendrel::common::Result<quendrel::engine::FileTime, quendrel::common::IoError> modification_date_time() override {
    return quendrel::engine::FileTime{};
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
class TextReader final : public quendrel::engine::ContentReader {
 public:
  explicit TextReader(std::string contents) : reader_(state(std::move(contents))) {}
  quendrel::common::Result<quendrel::engine::ByteChunk, quendrel::common::IoError> read() override {
    return reader_.read();
  }
  quendrel::common::Result<quendrel::common::Bytes, quendrel::common::IoError> read_prefix(std::size_t n) override {
    return reader_.read_prefix(n);
  }
  quendrel::common::Result<std::optional<std::uint64_t>, quendrel::common::IoError> size() override {
    return reader_.size();
  }
  quendrel::common::Result<quendrel::model::Permissions, quendrel::common::IoError> permissions() override {
    return reader_.permissions();
  }
  quendrel::common::Result<quendrel::engine::FileTime, quendrel::common::IoError> modification_date_time() override {
    return reader_.modification_date_time();
  }

 private:
  FakeReader reader_;
};

inline std::string text(const quendrel::common::Bytes& b) { return std::string(b.begin(), b.end()); }
inline std::string text(const quendrel::platform::ByteBuffer& b) { return std::string(b.begin(), b.end()); }

}  // namespace engine_test
