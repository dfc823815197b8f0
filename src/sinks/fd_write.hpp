#pragma once
#include <string_view>

#include "common/io_error.hpp"
#include "common/result.hpp"

namespace sink_impls {

// Writes all of `data` to `fd`, resuming after partial writes and EINTR.
// A write that makes no progress is a WriteZero error.
common::Result<void, common::IoError> write_all(int fd, std::string_view data);

}  // namespace sink_impls
