#pragma once
// A watchdog over units of work in flight, one slot per executor. While some
// slot has been held for longer than the timeout, the watchdog accepts no new
// work; if that work is still in flight one timeout later, its hooks are told
// (they are expected to end the process). Overdue work that ends in time is
// reported, and the watchdog accepts work again.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "traversal/watchdog_timings.hpp"

namespace quendrel::traversal {

// The process-wide reference instant, fixed at its first use.
inline std::chrono::steady_clock::time_point start_instant() {
  static const std::chrono::steady_clock::time_point kStart = std::chrono::steady_clock::now();
  return kStart;
}

inline std::uint64_t millis_since_start() {
  const auto elapsed = std::chrono::steady_clock::now() - start_instant();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

template <class ExecutorId, class Event> class Hooks {
 public:
  virtual ~Hooks() = default;
  // The overdue work still in flight when its grace period ran out.
  virtual void on_meltdown(std::vector<std::pair<ExecutorId, Event>> in_flight) = 0;
  // Overdue work that ended within its grace period, and how long it took.
  virtual void on_slow_work(const ExecutorId& /*id*/, const Event& /*event*/, std::chrono::milliseconds /*took*/) {}
};

// Writes `text` to standard error in one go (as far as the system allows),
// flushes what the process buffered, and ends it.
[[noreturn]] void write_and_exit(const std::string& text, int code);
// Flushes what the process buffered in stdio, without waiting for a stream
// that another thread holds.
void flush_stdio();

// Overdue is judged per slot: a slot is overdue once it has been held for
// longer than the timeout, and from that check on it has one more timeout of
// grace. While more slots are overdue than tolerated, no new work is
// accepted; as soon as that is no longer so, work is accepted again. When
// more slots than tolerated have outlived their grace, the hooks melt down
// with just those slots, never with work that is merely in flight.
//
// Executors are numbered 0 .. kMaxExecutors - 1, and each executor's calls
// come from one thread at a time. Taking and ending work touches only the
// executor's own slot, with a few atomic operations and no lock, so that
// workers never wait for each other here; the monitor reads the slots on its
// tick.
template <class ExecutorId, class Event, class HooksType> class Watchdog {
  static_assert(std::is_integral_v<ExecutorId>, "executors are numbered");

 public:
  static constexpr std::size_t kMaxExecutors = 64;

  Watchdog(HooksType hooks, std::uint64_t tolerated, Timings timings)
      : hooks_(std::move(hooks)), tolerated_(static_cast<std::int64_t>(tolerated)), timings_(timings) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Starts a monitor thread that is never joined. It holds the watchdog only
  // while it checks, so it ends once the watchdog's other owners let go, or
  // with the process.
  static std::shared_ptr<Watchdog> start(HooksType hooks, std::uint64_t tolerated, Timings timings);

  // True when no more work is accepted; otherwise records `event` as the
  // executor's work in flight, in place of its previous work.
  bool on_work_start(const ExecutorId& id, const Event& event);
  void on_work_finish(const ExecutorId& id);
  bool is_accepting() const { return overdue_.load() <= tolerated_; }

 private:
  // A slot's state word: the start (milliseconds since the start instant)
  // above kShift, and the flags below it. Zero is an empty slot.
  static constexpr std::uint64_t kHeld = 1;
  // The monitor found the work older than the timeout.
  static constexpr std::uint64_t kOverdue = 2;
  // The monitor is copying the event; the owner leaves it alone meanwhile.
  static constexpr std::uint64_t kCopying = 4;
  static constexpr int kShift = 3;

  // A slot: the work in flight, if any, and when it started. One cache line
  // each, so that workers do not slow each other down.
  struct alignas(64) Entry {
    std::atomic<std::uint64_t> state{0};
    // Written by the owner only while the slot is empty; read by the monitor
    // only while it holds kCopying.
    Event event{};
    // The monitor's own: the check that first found the work overdue.
    std::uint64_t overdue_since = 0;
  };
  struct Finished {
    Event event;
    std::chrono::milliseconds took;
  };

  std::uint64_t timeout_millis() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(timings_.timeout).count());
  }
  Entry& slot(const ExecutorId& id) { return slots_[static_cast<std::size_t>(id)]; }

  // Empties the slot; overdue work that ends is given back to be reported.
  std::optional<Finished> release(Entry& s);
  static void monitor(const std::weak_ptr<Watchdog>& weak, std::chrono::nanoseconds wait);
  // One look at the slots. Gives how long to wait before the next one, or
  // nothing once the hooks have melted down.
  std::optional<std::chrono::nanoseconds> check();

  HooksType hooks_;
  std::int64_t tolerated_;
  Timings timings_;
  std::array<Entry, kMaxExecutors> slots_;
  // Slots marked overdue and not yet released. The monitor counts a slot
  // just after marking it and its owner uncounts it on release, so the count
  // may dip below the marks for a moment, never rise above them: work is
  // never refused for a slot that is not overdue.
  std::atomic<std::int64_t> overdue_{0};
};

// The members are defined outside the class, so that the scan's own watchdog,
// declared `extern template` where its hooks are, is compiled in one file.
template <class ExecutorId, class Event, class HooksType>
std::shared_ptr<Watchdog<ExecutorId, Event, HooksType>> Watchdog<ExecutorId, Event, HooksType>::start(
    HooksType hooks, std::uint64_t tolerated, Timings timings) {
  auto dog = std::make_shared<Watchdog>(std::move(hooks), tolerated, timings);
  start_instant();
  try {
    std::thread([weak = std::weak_ptr<Watchdog>(dog), interval = timings.check_interval] {
      monitor(weak, interval);
    }).detach();
  } catch (const std::system_error& e) {
    write_and_exit(std::string("failed to spawn thread: ") + e.what() + "\n", 101);
  }
  return dog;
}

template <class ExecutorId, class Event, class HooksType>
bool Watchdog<ExecutorId, Event, HooksType>::on_work_start(const ExecutorId& id, const Event& event) {
  if (!is_accepting()) return true;
  Entry& s = slot(id);
  std::optional<Finished> slow = release(s);
  s.event = event;
  s.state.store((millis_since_start() << kShift) | kHeld, std::memory_order_release);
  if (slow) hooks_.on_slow_work(id, slow->event, slow->took);
  return false;
}

template <class ExecutorId, class Event, class HooksType>
void Watchdog<ExecutorId, Event, HooksType>::on_work_finish(const ExecutorId& id) {
  if (std::optional<Finished> slow = release(slot(id))) hooks_.on_slow_work(id, slow->event, slow->took);
}

template <class ExecutorId, class Event, class HooksType>
auto Watchdog<ExecutorId, Event, HooksType>::release(Entry& s) -> std::optional<Finished> {
  std::uint64_t state = s.state.load(std::memory_order_acquire);
  for (;;) {
    if ((state & kHeld) == 0) return std::nullopt;
    if ((state & kCopying) != 0) {
      // Only on the way to a meltdown, for as long as a copy takes.
      std::this_thread::yield();
      state = s.state.load(std::memory_order_acquire);
      continue;
    }
    if (s.state.compare_exchange_weak(state, 0, std::memory_order_acq_rel, std::memory_order_acquire)) break;
  }
  if ((state & kOverdue) == 0) return std::nullopt;
  overdue_.fetch_sub(1);
  const std::uint64_t start = state >> kShift;
  const std::uint64_t now = millis_since_start();
  return Finished{std::move(s.event), std::chrono::milliseconds(now > start ? now - start : 0)};
}

template <class ExecutorId, class Event, class HooksType>
void Watchdog<ExecutorId, Event, HooksType>::monitor(const std::weak_ptr<Watchdog>& weak,
                                                     std::chrono::nanoseconds wait) {
  for (;;) {
    std::this_thread::sleep_for(wait);
    const auto dog = weak.lock();
    if (!dog) return;
    const auto next = dog->check();
    if (!next) return;
    wait = *next;
  }
}

template <class ExecutorId, class Event, class HooksType>
std::optional<std::chrono::nanoseconds> Watchdog<ExecutorId, Event, HooksType>::check() {
  const std::uint64_t timeout_ms = timeout_millis();
  std::chrono::nanoseconds wait = timings_.check_interval;
  // The slots past their grace, each with the state it was judged in.
  std::vector<std::pair<std::size_t, std::uint64_t>> expired;
  const std::uint64_t now = millis_since_start();
  for (std::size_t i = 0; i < kMaxExecutors; ++i) {
    Entry& s = slots_[i];
    std::uint64_t state = s.state.load(std::memory_order_acquire);
    if ((state & kHeld) == 0) continue;
    if ((state & kOverdue) == 0) {
      const std::uint64_t start = state >> kShift;
      const std::uint64_t elapsed = now > start ? now - start : 0;
      if (elapsed <= timeout_ms) continue;
      // Fails when the owner has moved on since the load: that work ended.
      if (!s.state.compare_exchange_strong(state, state | kOverdue, std::memory_order_acq_rel)) continue;
      state |= kOverdue;
      s.overdue_since = now;
      overdue_.fetch_add(1);
    }
    const std::uint64_t deadline = s.overdue_since + timeout_ms;
    if (now >= deadline) {
      expired.emplace_back(i, state);
    } else {
      // Wake up right at the grace period's end, not up to one interval later.
      wait = std::min<std::chrono::nanoseconds>(wait, std::chrono::milliseconds(deadline - now));
    }
  }
  if (static_cast<std::int64_t>(expired.size()) <= tolerated_) return wait;
  std::vector<std::pair<ExecutorId, Event>> in_flight;
  for (const auto& [i, state] : expired) {
    Entry& s = slots_[i];
    std::uint64_t judged = state;
    // Work that ended since it was judged is not blamed.
    if (!s.state.compare_exchange_strong(judged, state | kCopying, std::memory_order_acq_rel)) continue;
    in_flight.emplace_back(static_cast<ExecutorId>(i), s.event);
    s.state.store(state, std::memory_order_release);
  }
  if (static_cast<std::int64_t>(in_flight.size()) <= tolerated_) return wait;
  hooks_.on_meltdown(std::move(in_flight));
  return std::nullopt;
}

}  // namespace quendrel::traversal
