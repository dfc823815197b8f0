#pragma once
// Runs one action when a stream has been pulled to its end, or another when
// it is dropped before that; never both, never twice.

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

#include "traversal/stream.hpp"

namespace quendrel::traversal {

using Action = std::function<void()>;

inline void no_op() {}

template <class T> class StreamWithFinalizationCallbacks final : public Stream<T> {
 public:
  StreamWithFinalizationCallbacks(StreamPtr<T> inner, Action on_completion, Action on_cancel)
      : inner_(std::move(inner)), on_completion_(std::move(on_completion)), on_cancel_(std::move(on_cancel)) {}

  StreamWithFinalizationCallbacks(const StreamWithFinalizationCallbacks&) = delete;
  StreamWithFinalizationCallbacks& operator=(const StreamWithFinalizationCallbacks&) = delete;

  ~StreamWithFinalizationCallbacks() override {
    Action action = std::exchange(on_cancel_, nullptr);
    // The flag is shared by both actions so that a stream ended on one
    // thread and dropped on another still finalizes once.
    if (action && !finalized_.exchange(true)) action();
    inner_.reset();
  }

  std::optional<T> next() override {
    std::optional<T> item = inner_->next();
    if (!item) {
      Action action = std::exchange(on_completion_, nullptr);
      if (action && !finalized_.exchange(true)) action();
    }
    return item;
  }

 private:
  StreamPtr<T> inner_;
  Action on_completion_;
  Action on_cancel_;
  std::atomic<bool> finalized_{false};
};

template <class T> StreamPtr<T> with_finalization(StreamPtr<T> inner, Action on_completion, Action on_cancel) {
  return std::make_unique<StreamWithFinalizationCallbacks<T>>(std::move(inner), std::move(on_completion),
                                                              std::move(on_cancel));
}

}  // namespace quendrel::traversal
