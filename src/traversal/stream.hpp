#pragma once
// The pull interface every stage of the scan is built from. A stage asks the
// one it wraps for its next item only when its own consumer asks, so nothing
// runs ahead of the sink.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quendrel::traversal {

template <class T> class Stream {
 public:
  virtual ~Stream() = default;
  // The next item, or nothing once the stream has ended. After the end every
  // further call also yields nothing.
  virtual std::optional<T> next() = 0;
};

template <class T> using StreamPtr = std::unique_ptr<Stream<T>>;

// A stream over items known in advance.
template <class T> class VectorStream final : public Stream<T> {
 public:
  explicit VectorStream(std::vector<T> items) : items_(std::move(items)) {}
  std::optional<T> next() override {
    if (pos_ >= items_.size()) return std::nullopt;
    return std::move(items_[pos_++]);
  }

 private:
  std::vector<T> items_;
  std::size_t pos_ = 0;
};

template <class T> StreamPtr<T> stream_of(std::vector<T> items) {
  return std::make_unique<VectorStream<T>>(std::move(items));
}

}  // namespace quendrel::traversal
