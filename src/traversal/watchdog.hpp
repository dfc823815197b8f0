#pragma once
// A watchdog over units of work in flight, one slot per executor. When a slot
// has been held for longer than the timeout, the watchdog stops accepting new
// work; if work is still in flight one timeout later, its hooks are told
// (they are expected to end the process).

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mervo_watchdog::watchdog {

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

template <class Event>
struct Entry {
  Event event;
  std::uint64_t start_millis;
};

template <class ExecutorId, class Event>
class Hooks {
 public:
  virtual ~Hooks() = default;
  virtual void on_meltdown(std::vector<std::pair<ExecutorId, Event>> in_flight) = 0;
};

struct Timings {
  std::chrono::nanoseconds timeout = std::chrono::seconds(120);
  std::chrono::nanoseconds check_interval = std::chrono::seconds(1);
};

// Writes `text` to standard error in one go (as far as the system allows),
// flushes what the process buffered, and ends it.
[[noreturn]] void write_and_exit(const std::string& text, int code);

template <class ExecutorId, class Event, class HooksType>
class Watchdog {
 public:
  Watchdog(HooksType hooks, std::uint64_t tolerated, Timings timings)
      : hooks_(std::move(hooks)), tolerated_(tolerated), timings_(timings) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Shares the watchdog with a monitor thread of its own, which is never
  // joined: it ends when it finds nothing in flight after closing, or with
  // the process.
  static std::shared_ptr<Watchdog> start(HooksType hooks, std::uint64_t tolerated, Timings timings) {
    auto dog = std::make_shared<Watchdog>(std::move(hooks), tolerated, timings);
    start_instant();
    try {
      std::thread([dog] { dog->monitor(); }).detach();
    } catch (const std::system_error& e) {
      write_and_exit(std::string("failed to spawn thread: ") + e.what() + "\n", 101);
    }
    return dog;
  }

  // True when no more work is accepted; otherwise records `event` as the
  // executor's work in flight.
  bool on_work_start(const ExecutorId& id, const Event& event) {
    if (!accepting_.load()) return true;
    std::lock_guard lock(mutex_);
    slots_.insert_or_assign(id, Entry<Event>{event, millis_since_start()});
    return false;
  }

  void on_work_finish(const ExecutorId& id) {
    std::lock_guard lock(mutex_);
    slots_.erase(id);
  }

  bool is_accepting() const { return accepting_.load(); }

 private:
  void monitor() {
    const auto timeout_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(timings_.timeout).count());
    for (;;) {
      std::this_thread::sleep_for(timings_.check_interval);
      const std::uint64_t now = millis_since_start();
      std::uint64_t overdue = 0;
      {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : slots_) {
          const std::uint64_t elapsed = now > entry.start_millis ? now - entry.start_millis : 0;
          if (elapsed > timeout_ms) ++overdue;
        }
      }
      if (overdue > tolerated_) break;
    }
    accepting_.store(false);
    std::this_thread::sleep_for(timings_.timeout);
    std::vector<std::pair<ExecutorId, Event>> in_flight;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, entry] : slots_) in_flight.emplace_back(id, entry.event);
    }
    if (!in_flight.empty()) hooks_.on_meltdown(std::move(in_flight));
  }

  HooksType hooks_;
  std::uint64_t tolerated_;
  Timings timings_;
  std::atomic<bool> accepting_{true};
  std::mutex mutex_;
  std::unordered_map<ExecutorId, Entry<Event>> slots_;
};

}  // namespace mervo_watchdog::watchdog
