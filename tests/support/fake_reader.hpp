#pragma once
// Test doubles for the engine: an in-memory content reader that counts its
// calls, and one that only hands out a fixed text. Their bodies are in
// fake_reader.cpp, compiled once for every test.

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/contracts.hpp"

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

class FakeReader : public quendrel::engine::ContentReader {
 public:
  explicit FakeReader(std::shared_ptr<FakeState> s);

  quendrel::common::Result<quendrel::engine::ByteChunk, quendrel::common::IoError> read() override;
  quendrel::common::Result<quendrel::common::Bytes, quendrel::common::IoError> read_prefix(std::size_t n) override;
  quendrel::common::Result<std::optional<std::uint64_t>, quendrel::common::IoError> size() override;
  quendrel::common::Result<quendrel::model::Permissions, quendrel::common::IoError> permissions() override;
  quendrel::common::Result<quendrel::engine::FileTime, quendrel::common::IoError> modification_date_time() override;

 private:
  std::shared_ptr<FakeState> s_;
};

std::shared_ptr<FakeState> state(std::string contents);

// A reader of `contents` for tests that count nothing.
class TextReader final : public FakeReader {
 public:
  explicit TextReader(std::string contents);
};

inline std::string text(const quendrel::common::Bytes& b) { return std::string(b.begin(), b.end()); }
inline std::string text(const quendrel::platform::ByteBuffer& b) { return std::string(b.begin(), b.end()); }

}  // namespace engine_test
