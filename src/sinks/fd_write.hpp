#pragma once
// Writing to descriptors and to the block-buffered standard output.
//
// Standard output is a stdio stream with a large full buffer (the process
// sets it up at start), so that a listing costs one write per block instead
// of one per line. Text meant for standard output goes into that buffer; text
// for any other descriptor is written at once. The buffer is flushed when a
// listing has its header and when it ends, before anything goes to standard
// error (the two often share a terminal), and before the process exits.

#include <cstdio>
#include <string_view>

#include "common/io_error.hpp"
#include "common/result.hpp"

namespace quendrel::sinks {

// The size of standard output's buffer.
inline constexpr std::size_t kStdoutBufferSize = std::size_t{64} << 10;

// Writes all of `data` to `fd`, resuming after partial writes and EINTR.
// A write that makes no progress is a WriteZero error.
common::Result<void, common::IoError> write_all(int fd, std::string_view data);

// Appends `data` to `out`'s buffer; an error is one of a flush that the
// append caused.
common::Result<void, common::IoError> put(std::FILE* out, std::string_view data);
// Sends out what `out` holds.
common::Result<void, common::IoError> flush(std::FILE* out);

// Text for `fd`: buffered when `fd` is standard output, else written at
// once, after what standard output holds when `fd` is standard error.
common::Result<void, common::IoError> write_text(int fd, std::string_view data);

}  // namespace quendrel::sinks
