#pragma once
// Counters of one walk, with a chronometer running from creation.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quendrel::traversal {

// The running time as the completion report writes it: the largest unit of
// which the duration holds at least one, then the remainder without trailing
// zeros (1.5s, 12.003ms, 250ns, 0ns).
void append_duration(std::string& out, std::chrono::nanoseconds d);
std::string format_duration(std::chrono::nanoseconds d);
// A count per second with two decimals.
void append_rate(std::string& out, std::uint32_t count, std::chrono::nanoseconds over);

namespace metrics_detail {

// A start instant and an optional stop time behind a lock that is only ever
// tried, never waited for.
class Chronometer {
 public:
  Chronometer() : start_(std::chrono::steady_clock::now()) {}
  Chronometer(const Chronometer& other);
  Chronometer& operator=(const Chronometer&) = delete;

  void stop();
  // Running time and whether someone else held the stop-time lock.
  std::chrono::nanoseconds running_time(bool& still_running) const;

 private:
  std::chrono::steady_clock::time_point start_;
  mutable std::mutex stop_lock_;
  std::optional<std::chrono::nanoseconds> stop_time_;
};

}  // namespace metrics_detail

class FilesystemTraversalMetrics {
 public:
  FilesystemTraversalMetrics() = default;
  FilesystemTraversalMetrics(const FilesystemTraversalMetrics& other);
  FilesystemTraversalMetrics& operator=(const FilesystemTraversalMetrics&) = delete;

  void inc_traversed_entries_count() { traversed_.fetch_add(1, std::memory_order_relaxed); }
  void inc_excluded_entries_count() { excluded_.fetch_add(1, std::memory_order_relaxed); }
  void inc_errors_count() { errors_.fetch_add(1, std::memory_order_relaxed); }
  std::uint32_t get_traversed_entries_count() const { return traversed_.load(std::memory_order_relaxed); }
  std::uint32_t get_excluded_entries_count() const { return excluded_.load(std::memory_order_relaxed); }
  std::uint32_t get_errors_count() const { return errors_.load(std::memory_order_relaxed); }

  void stop_chronometer() { chrono_.stop(); }
  std::chrono::nanoseconds running_time(bool& still_running) const { return chrono_.running_time(still_running); }

  // The three traversal lines, each ending with a line feed.
  void inner_fmt(std::string& out) const;
  std::string text() const;

 private:
  metrics_detail::Chronometer chrono_;
  std::atomic<std::uint32_t> traversed_{0};
  std::atomic<std::uint32_t> excluded_{0};
  std::atomic<std::uint32_t> errors_{0};
};

}  // namespace quendrel::traversal
