#pragma once
// Points in time as unsigned counts since 1970-01-01T00:00:00 UTC, with the
// proleptic Gregorian calendar in UTC (no zones, no leap seconds).

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/render.hpp"

namespace quendrel::model {

// A calendar date-time without zone.
struct DateTime {
  std::int64_t year = 1970;
  std::uint8_t month = 1;  // 1-12
  std::uint8_t day = 1;    // 1-31
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t nanosecond = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The error of the parsing operations.
class InvalidTime {
 public:
  enum class Kind : std::uint8_t { Parse, BeforeEpoch, TooFarInFuture };

  static InvalidTime parse(std::string message) { return InvalidTime(Kind::Parse, std::move(message)); }
  static InvalidTime before_epoch() { return InvalidTime(Kind::BeforeEpoch, {}); }
  static InvalidTime too_far_in_future() { return InvalidTime(Kind::TooFarInFuture, {}); }

  Kind kind() const { return kind_; }
  // The display text: the parser's message for Parse, fixed texts otherwise.
  std::string message() const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const InvalidTime&, const InvalidTime&) = default;

 private:
  InvalidTime(Kind kind, std::string message) : kind_(kind), parse_message_(std::move(message)) {}
  Kind kind_;
  std::string parse_message_;
};

// Milliseconds since the epoch. JSON: the UTC text "%Y%m%dT%H%M%S%.3fZ";
// text form: MilliTime(<count>).
struct MilliTime {
  std::uint64_t value = 0;

  // Total over the whole 64-bit range: years from 10000 on are written with
  // a leading "+" (see to_iso8601).
  DateTime to_datetime() const;
  std::string to_iso8601() const;
  static std::expected<MilliTime, InvalidTime> from_iso8601(std::string_view text);

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend auto operator<=>(const MilliTime&, const MilliTime&) = default;
};

// Whole seconds since the epoch.
struct Time {
  std::uint64_t value = 0;

  // Last second of 31 December 262142.
  static constexpr std::uint64_t kMaxCalendar = 8'210'266'876'799;

  bool is_sane() const { return value <= kMaxCalendar; }
  static std::expected<Time, InvalidTime> from_iso8601(std::string_view text);
  // "%Y%m%dT%H%M%SZ"; none from the year 10000 on.
  std::optional<std::string> to_iso8601() const;
  // "%a, %d %b %Y %H:%M:%S GMT"; none outside the calendar range.
  std::optional<std::string> to_rfc1123() const;
  // "Sun, 5 Nov 2023 08:00:00 +0000"; none outside the calendar range and
  // for years above 9999, which the format cannot hold.
  std::optional<std::string> to_rfc2822() const;

  // The C tm fields in standard order, then the UTC offset and nanoseconds.
  struct Tm {
    std::int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
    std::int32_t tm_utcoff, tm_nsec;
    friend bool operator==(const Tm&, const Tm&) = default;
  };
  std::optional<Tm> to_tm() const;

  Time t_plus_epsilon() const;
  Time t_min_epsilon() const;
  Time add_seconds(std::uint64_t n) const;
  Time sub_seconds(std::uint64_t n) const;
  Time add_hours(std::uint32_t n) const;
  Time sub_hours(std::uint32_t n) const;
  Time add_days(std::uint32_t n) const;
  Time sub_days(std::uint32_t n) const;
  std::optional<Time> add_months(std::uint32_t n) const;
  std::optional<Time> sub_months(std::uint32_t n) const;
  std::optional<Time> add_years(std::uint32_t n) const;
  std::optional<Time> sub_years(std::uint32_t n) const;
  std::optional<Time> truncate_to_month() const;
  std::optional<Time> truncate_to_year() const;

  // Calendar date-time; none outside the calendar range.
  std::optional<DateTime> to_datetime() const;

  void write_text(common::TextWriter& w) const;
  friend auto operator<=>(const Time&, const Time&) = default;
};

// Whole seconds since the epoch, written "%Y-%m-%dT%H:%M:%SZ".
struct AuditLogTime {
  std::uint64_t value = 0;

  std::optional<std::string> to_esformat() const;
  static std::expected<AuditLogTime, InvalidTime> from_esformat(std::string_view text);
  std::optional<DateTime> to_datetime() const;

  // Its esformat text; AuditLogTime(<count>) outside the calendar range.
  void write_text(common::TextWriter& w) const;
  friend auto operator<=>(const AuditLogTime&, const AuditLogTime&) = default;
};

// Nanoseconds since the epoch; every value has a calendar date-time.
struct NanoTime {
  std::uint64_t value = 0;

  DateTime to_datetime() const;
  // "%Y%m%dT%H%M%S%.fZ": the fraction with 3, 6 or 9 digits, the fewest that
  // show it exactly, and nothing when it is zero.
  std::string to_iso8601() const;
  static std::expected<NanoTime, InvalidTime> from_iso8601(std::string_view text);

  void write_text(common::TextWriter& w) const;
  friend auto operator<=>(const NanoTime&, const NanoTime&) = default;
};

}  // namespace quendrel::model
