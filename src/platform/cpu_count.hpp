#pragma once
// How many processors this process may run on.

#include <cstddef>

namespace quendrel::platform {

// The CPUs of the process's affinity mask (so `taskset` limits it); 1 when
// the mask cannot be read.
std::size_t usable_cpu_count();

}  // namespace quendrel::platform
