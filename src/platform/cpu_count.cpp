#include "platform/cpu_count.hpp"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace quendrel::platform {

std::size_t usable_cpu_count() {
  // The mask may be wider than cpu_set_t on large machines; grow it until
  // the kernel's mask fits.
  for (std::size_t cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    std::unique_ptr<cpu_set_t, decltype(&::free)> set(CPU_ALLOC(cpus), &::free);
    if (set == nullptr) return 1;
    if (::sched_getaffinity(0, bytes, set.get()) == 0) {
      const int n = CPU_COUNT_S(bytes, set.get());
      return n > 0 ? static_cast<std::size_t>(n) : 1;
    }
    if (errno != EINVAL) return 1;
  }
  return 1;
}

}  // namespace quendrel::platform
