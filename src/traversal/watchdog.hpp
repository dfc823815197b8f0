#pragma once
// A watchdog over units of work in flight, one slot per executor. While some
// slot has been held for longer than the timeout, the watchdog accepts no new
// work; if that work is still in flight one timeout later, its hooks are told
// (they are expected to end the process). Overdue work that ends in time is
// reported, and the watchdog accepts work again.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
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

template <class Event> struct Entry {
  Event event;
  std::uint64_t start_millis;
};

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
template <class ExecutorId, class Event, class HooksType> class Watchdog {
 public:
  Watchdog(HooksType hooks, std::uint64_t tolerated, Timings timings)
      : hooks_(std::move(hooks)), tolerated_(tolerated), timings_(timings) {}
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
  bool is_accepting() const { return accepting_.load(); }

 private:
  struct Slot {
    Entry<Event> entry;
    // The check that first found the slot older than the timeout.
    std::optional<std::uint64_t> overdue_since;
  };
  struct Finished {
    Event event;
    std::chrono::milliseconds took;
  };

  std::uint64_t timeout_millis() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(timings_.timeout).count());
  }

  // Empties the executor's slot; overdue work that ends is reported, and
  // work is accepted again once few enough slots are overdue.
  std::optional<Finished> finish_locked(const ExecutorId& id, std::uint64_t now);
  static void monitor(const std::weak_ptr<Watchdog>& weak, std::chrono::nanoseconds wait);
  // One look at the slots. Gives how long to wait before the next one, or
  // nothing once the hooks have melted down.
  std::optional<std::chrono::nanoseconds> check();

  HooksType hooks_;
  std::uint64_t tolerated_;
  Timings timings_;
  std::atomic<bool> accepting_{true};
  std::mutex mutex_;
  std::unordered_map<ExecutorId, Slot> slots_;
  std::uint64_t overdue_ = 0;  // slots with `overdue_since`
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
  if (!accepting_.load()) return true;
  std::optional<Finished> slow;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t now = millis_since_start();
    slow = finish_locked(id, now);
    slots_.insert_or_assign(id, Slot{Entry<Event>{event, now}, std::nullopt});
  }
  if (slow) hooks_.on_slow_work(id, slow->event, slow->took);
  return false;
}

template <class ExecutorId, class Event, class HooksType>
void Watchdog<ExecutorId, Event, HooksType>::on_work_finish(const ExecutorId& id) {
  std::optional<Finished> slow;
  {
    std::lock_guard lock(mutex_);
    slow = finish_locked(id, millis_since_start());
  }
  if (slow) hooks_.on_slow_work(id, slow->event, slow->took);
}

template <class ExecutorId, class Event, class HooksType>
auto Watchdog<ExecutorId, Event, HooksType>::finish_locked(const ExecutorId& id, std::uint64_t now)
    -> std::optional<Finished> {
  const auto it = slots_.find(id);
  if (it == slots_.end()) return std::nullopt;
  std::optional<Finished> slow;
  if (it->second.overdue_since) {
    const std::uint64_t start = it->second.entry.start_millis;
    slow = Finished{std::move(it->second.entry.event), std::chrono::milliseconds(now > start ? now - start : 0)};
    --overdue_;
  }
  slots_.erase(it);
  if (overdue_ <= tolerated_) accepting_.store(true);
  return slow;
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
  std::vector<std::pair<ExecutorId, Event>> expired;
  std::chrono::nanoseconds wait = timings_.check_interval;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t now = millis_since_start();
    for (auto& [id, slot] : slots_) {
      const std::uint64_t start = slot.entry.start_millis;
      const std::uint64_t elapsed = now > start ? now - start : 0;
      if (!slot.overdue_since && elapsed > timeout_ms) {
        slot.overdue_since = now;
        ++overdue_;
      }
      if (!slot.overdue_since) continue;
      const std::uint64_t deadline = *slot.overdue_since + timeout_ms;
      if (now >= deadline) {
        expired.emplace_back(id, slot.entry.event);
      } else {
        // Wake up right at the grace period's end, not up to one interval later.
        wait = std::min<std::chrono::nanoseconds>(wait, std::chrono::milliseconds(deadline - now));
      }
    }
    if (overdue_ > tolerated_) accepting_.store(false);
  }
  if (expired.size() > tolerated_) {
    hooks_.on_meltdown(std::move(expired));
    return std::nullopt;
  }
  return wait;
}

}  // namespace quendrel::traversal
