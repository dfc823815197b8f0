#pragma once
#include <expected>

namespace quendrel::common {

// Failures are values throughout the project.
template <class T, class E> using Result = std::expected<T, E>;

}  // namespace quendrel::common
