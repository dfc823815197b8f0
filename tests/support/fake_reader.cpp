/*
 * FakeReader answers from a shared FakeState. A test keeps its own pointer to that state to script
 * failures and to read the call counters afterwards. state() builds a fresh state, and TextReader
 * wraps one that nothing else holds.
 */
#include "support/fake_reader.hpp"

#include <algorithm>
#include <utility>

#include "model/scanned_object.hpp"

namespace engine_test {

FakeReader::FakeReader(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}

quendrel::common::Result<quendrel::engine::ByteChunk, quendrel::common::IoError> FakeReader::read() {
  ++s_->reads;
  // read_failures counts down. With 2, the first two reads return the error and the third
  // succeeds. reads counts every call, failures included.
  if (s_->read_failures > 0) {
    --s_->read_failures;
    return std::unexpected(s_->error);
  }
  // Each successful read copies the whole contents into a new shared buffer.
  return std::make_shared<const quendrel::platform::ByteBuffer>(s_->contents.begin(), s_->contents.end());
}

quendrel::common::Result<quendrel::common::Bytes, quendrel::common::IoError> FakeReader::read_prefix(std::size_t n) {
  ++s_->prefix_reads;
  s_->last_prefix_n = n;
  // prefix_error fails every prefix read, not just the first. The requested n is still recorded
  // before the failure.
  if (s_->prefix_error) return std::unexpected(*s_->prefix_error);
  // A request longer than the contents returns all of them, so n = 10 over 4 bytes gives 4 bytes.
  const auto len = std::min(n, s_->contents.size());
  return quendrel::common::Bytes(s_->contents.begin(), s_->contents.begin() + static_cast<std::ptrdiff_t>(len));
}

quendrel::common::Result<std::optional<std::uint64_t>, quendrel::common::IoError> FakeReader::size() {
  ++s_->size_calls;
  // reported_size lets a test claim a size different from the number of bytes actually held.
  return s_->reported_size ? s_->reported_size : std::optional<std::uint64_t>(s_->contents.size());
}

quendrel::common::Result<quendrel::model::Permissions, quendrel::common::IoError> FakeReader::permissions() {
  return quendrel::model::Permissions{};
}

quendrel::common::Result<quendrel::engine::FileTime, quendrel::common::IoError> FakeReader::modification_date_time() {
  return quendrel::engine::FileTime{};
}

std::shared_ptr<FakeState> state(std::string contents) {
  auto s = std::make_shared<FakeState>();
  s->contents = std::move(contents);
  return s;
}

TextReader::TextReader(std::string contents) : FakeReader(state(std::move(contents))) {}

}  // namespace engine_test
