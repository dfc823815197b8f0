#pragma once
// The walker contract: a stream of paths (the bytes exactly as the walker
// formed them) and walk failures, plus the walk's counters.

#include <expected>
#include <string>

#include "traversal/dal_error.hpp"
#include "traversal/stream.hpp"
#include "traversal/traversal_metrics.hpp"

namespace quendrel::traversal {

using PathItem = std::expected<std::string, WalkerError>;
using PathStream = traversal::Stream<PathItem>;
using PathStreamPtr = traversal::StreamPtr<PathItem>;

class FilesystemTraversal {
 public:
  virtual ~FilesystemTraversal() = default;
  // A new walk over the same roots and counters. The stream refers to the
  // walker, which must outlive it.
  virtual PathStreamPtr traverse_filesystem() = 0;
  virtual const FilesystemTraversalMetrics& metrics() const = 0;
};

}  // namespace quendrel::traversal
