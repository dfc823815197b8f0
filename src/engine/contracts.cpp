#include "engine/contracts.hpp"

#include "engine/file_data.hpp"

namespace scanner_core_traits {

namespace types {

Error misc_error(std::string_view message) { return MiscError{std::string(message)}; }

}  // namespace types

std::uint64_t to_unix_millis(FileTime t) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

FileContext::FileContext() = default;
FileContext::~FileContext() = default;
FileContext::FileContext(FileContext&&) noexcept = default;
FileContext& FileContext::operator=(FileContext&&) noexcept = default;

}  // namespace scanner_core_traits

template class common::VariantError<
    scanner_core_traits::types::DalError, scanner_core_traits::types::ContentReaderError,
    scanner_core_traits::types::HostInfoFetchingError, scanner_core_traits::types::SinkError,
    scanner_core_traits::types::DeadLetterError, scanner_core_traits::types::NetworkLogError,
    scanner_core_traits::types::MiscError>;

namespace scanner_core_common_impls {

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

}  // namespace scanner_core_common_impls
