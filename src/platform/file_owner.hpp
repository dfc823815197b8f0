#pragma once
// The Linux stand-in for the Windows owner lookup: the owning user of a file.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/file_reader.hpp"

namespace quendrel::platform {

struct FileOwner {
  // The decimal user id.
  std::string id;
  // The user's name from the password database; the decimal id when the
  // user has no entry there.
  std::string name;
};

// The owner of `path`, symbolic links followed. Fails only when the file's
// metadata cannot be read; a missing user name is not a failure.
std::expected<FileOwner, FileError> file_owner(std::string_view path);

// The user name of `uid`, or its decimal text when it has none.
std::string user_name_or_id(std::uint32_t uid);

}  // namespace quendrel::platform
