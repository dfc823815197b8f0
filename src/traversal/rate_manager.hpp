#pragma once
// Limits how fast items leave a stream: the n-th item leaves no earlier than
// the n-th tick of a periodic timer, and a tick is only ever held one at a
// time, so on average no more than one item leaves per period.

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "traversal/stream.hpp"

namespace quendrel::traversal {

// Monotonic time, as a duration since an arbitrary fixed instant.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::nanoseconds now() = 0;
  virtual void sleep_until(std::chrono::nanoseconds when) = 0;
};

// The process's monotonic clock.
std::shared_ptr<Clock> steady_clock();

// 1 / rate seconds at nanosecond resolution, rounded to the nearest
// nanosecond (ties to even). `rate` must be positive and finite.
std::chrono::nanoseconds period_for_rate(double rate);

template <class T> class ThrottledStream final : public Stream<T> {
 public:
  ThrottledStream(StreamPtr<T> input, std::chrono::nanoseconds period, std::shared_ptr<Clock> clock)
      : input_(std::move(input)), period_(period), clock_(std::move(clock)) {
    deadline_ = clock_->now() + period_;
  }

  std::optional<T> next() override {
    if (ended_) return std::nullopt;
    // A tick that came due while nobody was asking is found now, and the
    // timer restarts from this moment.
    if (!tick_) {
      const auto now = clock_->now();
      if (now >= deadline_) take_tick(now);
    }
    if (!item_) {
      item_ = input_->next();
      if (!item_) {
        ended_ = true;
        return std::nullopt;
      }
      // While the consumer waited on the input, the timer would have been
      // seen firing at its deadline and restarted from there.
      if (!tick_ && clock_->now() >= deadline_) take_tick(deadline_);
    }
    if (!tick_) {
      clock_->sleep_until(deadline_);
      take_tick(clock_->now());
    }
    tick_ = false;
    std::optional<T> out = std::move(item_);
    item_.reset();
    return out;
  }

 private:
  void take_tick(std::chrono::nanoseconds found_at) {
    tick_ = true;
    deadline_ = found_at + period_;
  }

  StreamPtr<T> input_;
  std::chrono::nanoseconds period_;
  std::shared_ptr<Clock> clock_;
  std::chrono::nanoseconds deadline_{};
  std::optional<T> item_;
  bool tick_ = false;
  bool ended_ = false;
};

template <class T>
StreamPtr<T> throttle_stream(StreamPtr<T> input, double rate, std::shared_ptr<Clock> clock = steady_clock()) {
  return std::make_unique<ThrottledStream<T>>(std::move(input), period_for_rate(rate), std::move(clock));
}

}  // namespace quendrel::traversal
