#include "engine/contracts.hpp"

#include "engine/file_data.hpp"

namespace quendrel::engine {

Error misc_error(std::string_view message) { return MiscError{std::string(message)}; }

std::uint64_t to_unix_millis(FileTime t) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

FileContext::FileContext() = default;
FileContext::~FileContext() = default;
FileContext::FileContext(FileContext&&) noexcept = default;
FileContext& FileContext::operator=(FileContext&&) noexcept = default;

}  // namespace quendrel::engine

template class quendrel::common::VariantError<quendrel::engine::DalError, quendrel::engine::ContentReaderError,
                                              quendrel::engine::HostInfoFetchingError, quendrel::engine::SinkError,
                                              quendrel::engine::DeadLetterError, quendrel::engine::NetworkLogError,
                                              quendrel::engine::MiscError>;

namespace quendrel::engine {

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
