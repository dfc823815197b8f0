/*
 * Renders traversal and scan metrics as text. Durations are shown in the largest unit of s, ms, µs
 * or ns that is at least one, with the fraction's trailing zeros dropped, and rates as a count per
 * second with two decimals. A Chronometer measures from its start to a recorded stop, or to now
 * when none is recorded. ScanMetrics text includes the walker's counter lines through inner_fmt,
 * but only while it holds a traversal pointer, which copies never do.
 */
#include <cmath>
#include <cstdio>

#include "common/render.hpp"
#include "traversal/scan_metrics.hpp"
#include "traversal/traversal_metrics.hpp"

namespace quendrel::traversal {

namespace {

// Zero-pads the remainder to the unit's width before trimming, so leading zeros survive: 5,000,000
// ns over 9 digits is "005000000", giving ".005". A zero remainder adds nothing, so two whole
// seconds print as "2s".
void append_fraction(std::string& out, std::uint64_t remainder, int digits) {
  if (remainder == 0) return;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*llu", digits, static_cast<unsigned long long>(remainder));
  std::string_view frac(buf);
  while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
  out += '.';
  out.append(frac);
}

double as_seconds(std::chrono::nanoseconds d) {
  // Negative durations count as zero.
  const auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
  // Whole seconds and the leftover nanoseconds are converted to double separately and then added.
  return static_cast<double>(ns / 1'000'000'000u) + static_cast<double>(ns % 1'000'000'000u) / 1e9;
}

void append_running_time(std::string& out, std::chrono::nanoseconds d, bool still_running) {
  out.append("  running time: ");
  append_duration(out, d);
  if (still_running) out.append(" -- still running");
  out += '\n';
}

void append_count_line(std::string& out, std::string_view label, std::uint32_t n) {
  out.append(label);
  common::append_u64(out, n);
  out += '\n';
}

void append_rate_line(std::string& out, std::string_view label, std::uint32_t n, std::chrono::nanoseconds over) {
  out.append(label);
  common::append_u64(out, n);
  out.append(" -- ");
  append_rate(out, n, over);
  out.append("/s\n");
}

}  // namespace

// Example: 1,500,000 ns is below one second, so it takes the ms branch: 1 ms with remainder 500000
// over 6 digits, trimmed to "5", printing "1.5ms".
void append_duration(std::string& out, std::chrono::nanoseconds d) {
  const auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
  if (ns >= 1'000'000'000u) {
    common::append_u64(out, ns / 1'000'000'000u);
    append_fraction(out, ns % 1'000'000'000u, 9);
    out.append("s");
  } else if (ns >= 1'000'000u) {
    common::append_u64(out, ns / 1'000'000u);
    append_fraction(out, ns % 1'000'000u, 6);
    out.append("ms");
  } else if (ns >= 1'000u) {
    common::append_u64(out, ns / 1'000u);
    append_fraction(out, ns % 1'000u, 3);
    out.append("\u00b5s");
  } else {
    common::append_u64(out, ns);
    out.append("ns");
  }
}

std::string format_duration(std::chrono::nanoseconds d) {
  std::string out;
  append_duration(out, d);
  return out;
}

// A zero duration makes the rate non-finite: a zero count gives 0/0, printed "NaN", and any other
// count gives "inf".
void append_rate(std::string& out, std::uint32_t count, std::chrono::nanoseconds over) {
  const double rate = static_cast<double>(count) / as_seconds(over);
  if (std::isnan(rate)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(rate)) {
    out.append("inf");
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", rate);
  out.append(buf);
}

namespace metrics_detail {

// The stop time is copied only when the other's stop lock can be taken at once; otherwise the
// copy's own stop time is left as initialised.
Chronometer::Chronometer(const Chronometer& other) : start_(other.start_) {
  std::unique_lock lock(other.stop_lock_, std::try_to_lock);
  if (lock.owns_lock()) stop_time_ = other.stop_time_;
}

// A stop is recorded only when the lock is free at that instant; if it is held, the call does
// nothing.
void Chronometer::stop() {
  std::unique_lock lock(stop_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  stop_time_ = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
}

// Reports still running whenever the stop lock is held elsewhere. The lock is tried again to read
// the stop time; with none recorded, the time is measured up to now.
std::chrono::nanoseconds Chronometer::running_time(bool& still_running) const {
  {
    std::unique_lock lock(stop_lock_, std::try_to_lock);
    still_running = !lock.owns_lock();
  }
  std::unique_lock lock(stop_lock_, std::try_to_lock);
  if (lock.owns_lock() && stop_time_) return *stop_time_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
}

}  // namespace metrics_detail

// The counters are read through their getters when the copy is made.
FilesystemTraversalMetrics::FilesystemTraversalMetrics(const FilesystemTraversalMetrics& other)
    : chrono_(other.chrono_),
      traversed_(other.get_traversed_entries_count()),
      excluded_(other.get_excluded_entries_count()),
      errors_(other.get_errors_count()) {}

void FilesystemTraversalMetrics::inner_fmt(std::string& out) const {
  bool still_running = false;
  const auto running = chrono_.running_time(still_running);
  append_rate_line(out, "  traversed_entries_count: ", get_traversed_entries_count(), running);
  append_count_line(out, "  excluded_entries_count: ", get_excluded_entries_count());
  append_count_line(out, "  traversal_errors_count: ", get_errors_count());
}

std::string FilesystemTraversalMetrics::text() const {
  std::string out = "FilesystemTraversalMetrics: \n";
  bool still_running = false;
  const auto running = chrono_.running_time(still_running);
  append_running_time(out, running, still_running);
  inner_fmt(out);
  return out;
}

}  // namespace quendrel::traversal

namespace quendrel::traversal {

using traversal::append_count_line;
using traversal::append_rate_line;
using traversal::append_running_time;

// The traversal pointer is not carried over, so a copy's text has no walker lines.
ScanMetrics::ScanMetrics(const ScanMetrics& other)
    : chrono_(other.chrono_),
      traversal_(nullptr),
      inspected_(other.get_inspected_entries_count()),
      extracted_(other.get_extracted_metadata_count()),
      inspection_errors_(other.get_inspection_errors_count()),
      extraction_errors_(other.get_extraction_errors_count()),
      sink_errors_(other.get_sink_errors_count()) {}

// The running time is read once, so both rate lines divide by the same duration.
void ScanMetrics::append_text(std::string& out) const {
  bool still_running = false;
  const auto running = chrono_.running_time(still_running);
  out.append("ScanMetrics: \n");
  append_running_time(out, running, still_running);
  append_rate_line(out, "  inspected_entries_count: ", get_inspected_entries_count(), running);
  append_rate_line(out, "  extracted_metadata_count: ", get_extracted_metadata_count(), running);
  if (traversal_ != nullptr) traversal_->inner_fmt(out);
  append_count_line(out, "  inspection_errors_count: ", get_inspection_errors_count());
  append_count_line(out, "  extraction_errors_count: ", get_extraction_errors_count());
  append_count_line(out, "  sink_errors_count: ", get_sink_errors_count());
}

std::string ScanMetrics::text() const {
  std::string out;
  append_text(out);
  return out;
}

}  // namespace quendrel::traversal
