/*
 * Tests the metrics helpers: duration and rate text, the report a ScanMetrics renders with and
 * without the traversal metrics it was given, and how a stopped chronometer keeps its time. Report
 * texts pass through mask_times first, which replaces each running time with T and each
 * well-formed two-decimal rate with R, so the counts can be compared as exact strings.
 */
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "traversal/scan_metrics.hpp"
#include "traversal/traversal_metrics.hpp"

namespace {

using namespace std::chrono_literals;
using quendrel::traversal::FilesystemTraversalMetrics;
using quendrel::traversal::format_duration;
using quendrel::traversal::ScanMetrics;

// Each case expects the largest unit that fits, then the remainder with trailing zeros dropped.
// For example, 1500ns is 1µs and 500ns, giving "1.5µs", while 1001ns keeps all three digits.
// Seconds are the largest unit, so 3600s stays "3600s".
TEST(Duration, LargestUnitThenTrimmedRemainder) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* text;
  } cases[] = {
      {0ns, "0ns"},
      {250ns, "250ns"},
      {999ns, "999ns"},
      {1000ns, "1\u00b5s"},
      {1500ns, "1.5\u00b5s"},
      {1001ns, "1.001\u00b5s"},
      {12ms + 3us, "12.003ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {61s + 1ns, "61.000000001s"},
      {3600s, "3600s"},
  };
  // The streamed count names the failing case.
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.d), c.text) << c.d.count();
}

TEST(Rate, TwoDecimals) {
  std::string out;
  // The count over the seconds, printed with two decimals: 3 over 2s gives 1.50, and 1 over 3s
  // gives 0.33.
  quendrel::traversal::append_rate(out, 3, 2s);
  EXPECT_EQ(out, "1.50");
  out.clear();
  quendrel::traversal::append_rate(out, 0, 5s);
  EXPECT_EQ(out, "0.00");
  out.clear();
  quendrel::traversal::append_rate(out, 1, 3s);
  EXPECT_EQ(out, "0.33");
}

// Accepts only digits with one dot that is not first and exactly two digits after it. "12.50"
// passes, but "1.5", ".50" and "1.500" fail.
bool is_two_decimal_number(std::string_view s) {
  const auto dot = s.find('.');
  if (dot == 0 || dot == std::string_view::npos || s.size() - dot != 3) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i != dot && (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

// Running times and rates vary; everything else is fixed.
std::string mask_times(const std::string& text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // The label is 16 characters long, so a line holding only the label is left as it is.
    if (line.rfind("  running time: ", 0) == 0 && line.size() > 16) line = "  running time: T";
    const auto dash = line.find(" -- ");
    // The rate sits between " -- " (4 characters) and the closing "/s" (2 characters), hence the
    // offsets dash + 4 and size - dash - 6. In "  x: 1 -- 0.50/s" the slice checked is "0.50".
    if (dash != std::string::npos && line.size() > dash + 6 && line.ends_with("/s") &&
        is_two_decimal_number(std::string_view(line).substr(dash + 4, line.size() - dash - 6))) {
      line = line.substr(0, dash) + " -- R/s";
    }
    out += line;
    out += '\n';
  }
  return out;
}

TEST(ScanMetricsText, WithTraversalLinesAndWithoutInACopy) {
  FilesystemTraversalMetrics walk;
  walk.inc_traversed_entries_count();
  walk.inc_traversed_entries_count();
  walk.inc_excluded_entries_count();
  walk.inc_errors_count();
  walk.inc_errors_count();
  walk.inc_errors_count();
  // The traversal counts appear in scan's report because scan is given a pointer to walk.
  ScanMetrics scan(&walk);
  scan.inc_inspected_entries_count();
  scan.inc_extracted_metadata_count();
  scan.inc_extracted_metadata_count();
  scan.inc_extraction_errors_count();

  EXPECT_EQ(mask_times(scan.text()),
            "ScanMetrics: \n"
            "  running time: T\n"
            "  inspected_entries_count: 1 -- R/s\n"
            "  extracted_metadata_count: 2 -- R/s\n"
            "  traversed_entries_count: 2 -- R/s\n"
            "  excluded_entries_count: 1\n"
            "  traversal_errors_count: 3\n"
            "  inspection_errors_count: 0\n"
            "  extraction_errors_count: 1\n"
            "  sink_errors_count: 0\n");

  // The copy has no traversal pointer but keeps its own counts, so its report loses the three
  // traversal lines.
  const ScanMetrics copy(scan);
  EXPECT_EQ(copy.traversal_metrics(), nullptr);
  EXPECT_EQ(copy.get_extracted_metadata_count(), 2u);
  EXPECT_EQ(mask_times(copy.text()),
            "ScanMetrics: \n"
            "  running time: T\n"
            "  inspected_entries_count: 1 -- R/s\n"
            "  extracted_metadata_count: 2 -- R/s\n"
            "  inspection_errors_count: 0\n"
            "  extraction_errors_count: 1\n"
            "  sink_errors_count: 0\n");

  EXPECT_EQ(mask_times(walk.text()),
            "FilesystemTraversalMetrics: \n"
            "  running time: T\n"
            "  traversed_entries_count: 2 -- R/s\n"
            "  excluded_entries_count: 1\n"
            "  traversal_errors_count: 3\n");
}

TEST(ScanMetricsText, ZeroCountsGiveZeroRates) {
  ScanMetrics scan;
  const std::string text = scan.text();
  // An untouched ScanMetrics still prints its rates, as 0.00.
  EXPECT_NE(text.find("  inspected_entries_count: 0 -- 0.00/s\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  extracted_metadata_count: 0 -- 0.00/s\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("still running"), std::string::npos);
}

TEST(Chronometer, StoppedWalkKeepsItsOwnDurationAndALaterStopReplacesIt) {
  FilesystemTraversalMetrics walk;
  walk.stop_chronometer();
  bool still_running = true;
  // The out parameter tells whether the chronometer is still running, and it is false once
  // stopped.
  const auto first = walk.running_time(still_running);
  EXPECT_FALSE(still_running);
  std::this_thread::sleep_for(5ms);
  // A stopped chronometer no longer advances...
  EXPECT_EQ(walk.running_time(still_running), first);
  // ...until it is stopped again, which stores the later time.
  walk.stop_chronometer();
  const auto second = walk.running_time(still_running);
  // The 5ms sleep between the two stops sets the least gap between the stored times.
  EXPECT_GE(second - first, 5ms);
  // A copy takes the stored stop time.
  const FilesystemTraversalMetrics copy(walk);
  EXPECT_EQ(copy.running_time(still_running), second);
}

}  // namespace
