/*
 * Tallies, with relaxed atomic increments that any thread may make, inspected and extracted
 * entries and three kinds of errors, next to a chronometer started at construction; a borrowed
 * pointer to the walker's counters lets one report show both.
 */
#pragma once
// Counters of what the extractors did during one scan. The walker's counters
// are borrowed so that one text shows both.

#include <atomic>
#include <cstdint>
#include <string>

#include "traversal/traversal_metrics.hpp"

namespace quendrel::traversal {

class ScanMetrics {
 public:
  // The walker's metrics are not owned, may be null, and must outlive this object while they are
  // used.
  explicit ScanMetrics(const traversal::FilesystemTraversalMetrics* traversal = nullptr) : traversal_(traversal) {}
  // A copy keeps the counters and the chronometer, not the walker's counters.
  ScanMetrics(const ScanMetrics& other);
  // Atomics and the chronometer's mutex cannot be assigned, so only copy construction is offered.
  ScanMetrics& operator=(const ScanMetrics&) = delete;

  // Relaxed order suffices: each counter is a standalone tally that orders no other data.
  void inc_inspected_entries_count() { inspected_.fetch_add(1, std::memory_order_relaxed); }
  void inc_extracted_metadata_count() { extracted_.fetch_add(1, std::memory_order_relaxed); }
  void inc_inspection_errors_count() { inspection_errors_.fetch_add(1, std::memory_order_relaxed); }
  void inc_extraction_errors_count() { extraction_errors_.fetch_add(1, std::memory_order_relaxed); }
  void inc_sink_errors_count() { sink_errors_.fetch_add(1, std::memory_order_relaxed); }
  // Each load is separate, so two counters read in a row need not describe the same instant.
  std::uint32_t get_inspected_entries_count() const { return inspected_.load(std::memory_order_relaxed); }
  std::uint32_t get_extracted_metadata_count() const { return extracted_.load(std::memory_order_relaxed); }
  std::uint32_t get_inspection_errors_count() const { return inspection_errors_.load(std::memory_order_relaxed); }
  std::uint32_t get_extraction_errors_count() const { return extraction_errors_.load(std::memory_order_relaxed); }
  std::uint32_t get_sink_errors_count() const { return sink_errors_.load(std::memory_order_relaxed); }

  void stop_chronometer() { chrono_.stop(); }
  // Null when the object was built without walker metrics or is a copy.
  const traversal::FilesystemTraversalMetrics* traversal_metrics() const { return traversal_; }

  void append_text(std::string& out) const;
  std::string text() const;

 private:
  metrics_detail::Chronometer chrono_;
  const traversal::FilesystemTraversalMetrics* traversal_;
  // 32-bit unsigned counters wrap to 0 after 2^32 - 1 increments.
  std::atomic<std::uint32_t> inspected_{0};
  std::atomic<std::uint32_t> extracted_{0};
  std::atomic<std::uint32_t> inspection_errors_{0};
  std::atomic<std::uint32_t> extraction_errors_{0};
  std::atomic<std::uint32_t> sink_errors_{0};
};

}  // namespace quendrel::traversal
