#pragma once
// The watchdog's two durations, apart from the watchdog itself, so that the
// pipeline's options can name them without its threads and tables.

#include <chrono>

namespace quendrel::traversal {

struct Timings {
  std::chrono::nanoseconds timeout = std::chrono::seconds(120);
  std::chrono::nanoseconds check_interval = std::chrono::seconds(1);
};

}  // namespace quendrel::traversal
