#pragma once
// How the process writes to its two streams and how it ends.
//
// Every exit goes through `exit_process`: both streams are flushed and the
// process ends with _Exit, because the watchdog thread is never joined and
// must not be waited for by static destructors.

#include <string>
#include <string_view>

#include "common/io_error.hpp"
#include "common/result.hpp"

namespace quendrel::app {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 101;

// SIGPIPE ignored (a closed pipe becomes a write error), stdout
// block-buffered: a listing costs one write per block, not one per line.
void prepare_process();

// Text for standard output goes into its buffer. Text for another descriptor
// is written at once, in as few writes as the system allows; for standard
// error, what standard output holds goes out first, so that a terminal
// showing both keeps their order.
common::Result<void, common::IoError> write_text(int fd, std::string_view data);

[[noreturn]] void exit_process(int code);

// The one-line report of a stop: the text quoted, as the error line is.
std::string stop_message(std::string_view text);
// Writes the stop message to standard error and exits with 101.
[[noreturn]] void stop_at_once(std::string_view text);

// "Error: " and the quoted text, as the failed run reports itself.
std::string error_line(std::string_view text);

}  // namespace quendrel::app
