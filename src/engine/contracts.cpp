/*
 * Holds the out-of-line parts of the engine contracts: the MiscError helper, the clamped time
 * conversion, the default piecewise read built on a whole read, and the FileContext special
 * members. The last are defaulted here, where file_data.hpp is included, because the header only
 * declares MatchData and ExtractData. get_all_contents flattens a single or listed
 * FileContentsData into pointers into that same object.
 */
#include "engine/contracts.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/file_data.hpp"
#include "platform/file_reader.hpp"

namespace quendrel::engine {

Error misc_error(std::string_view message) { return MiscError{std::string(message)}; }

// floor rounds toward negative infinity, so -1 ns gives -1 ms and is clamped to 0, while
// 1'500'999'999 ns gives 1500.
std::uint64_t to_unix_millis(FileTime t) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Each call goes through read(), and a null chunk counts as size 0. For example, with size 10,
// offset 8 and a 5-byte out, n is min(5, 2) = 2.
common::Result<std::size_t, common::IoError> ContentReader::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  auto whole = read();
  if (!whole) return std::unexpected(std::move(whole.error()));
  const std::size_t size = *whole ? (*whole)->size() : 0;
  // An offset at or past the end reports 0 before the EFBIG check, so EFBIG only comes from inside
  // a buffer longer than kMaxFileBytes.
  if (offset >= size) return std::size_t{0};
  if (offset >= platform::kMaxFileBytes) return std::unexpected(common::IoError::from_errno(EFBIG));
  const std::size_t n = std::min(out.size(), static_cast<std::size_t>(size - offset));
  std::memcpy(out.data(), (*whole)->data() + offset, n);
  return n;
}

FileContext::FileContext() = default;
FileContext::~FileContext() = default;
FileContext::FileContext(FileContext&&) noexcept = default;
FileContext& FileContext::operator=(FileContext&&) noexcept = default;

}  // namespace quendrel::engine

// This is the one explicit instantiation matching the header's extern template, so other files use
// this copy of VariantError's members.
template class quendrel::common::VariantError<quendrel::engine::DalError, quendrel::engine::ContentReaderError,
                                              quendrel::engine::HostInfoFetchingError, quendrel::engine::SinkError,
                                              quendrel::engine::DeadLetterError, quendrel::engine::NetworkLogError,
                                              quendrel::engine::MiscError>;

namespace quendrel::engine {

// The pointers refer into `data` and stay valid only while it lives unchanged. An empty List gives
// an empty vector.
std::vector<const FileContents*> get_all_contents(const FileContentsData& data) {
  std::vector<const FileContents*> out;
  if (const auto* single = std::get_if<FileContentsData::Single>(&data.value)) {
    out.push_back(&single->item);
  } else {
    const auto& list = std::get<FileContentsData::List>(data.value);
    out.reserve(list.items.size());
    for (const auto& item : list.items) out.push_back(&item);
  }
  return out;
}

}  // namespace quendrel::engine
