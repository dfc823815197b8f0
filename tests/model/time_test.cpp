/*
 * Tests the model time types: `MilliTime` and `NanoTime` hold millisecond and nanosecond counts
 * since the Unix epoch, while `Time` and `AuditLogTime` hold seconds, all as `uint64`. Counts are
 * converted to compact UTC text and parsed back, split into `DateTime` or `Tm`, and moved with
 * saturating and calendar arithmetic. `InvalidTime` errors are checked by kind and by message.
 * Boundaries probed include the epoch, the end of four-digit years, the last calendar second
 * `Time` accepts, and the `uint64` maximum.
 */
#include "model/time.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/json_oracle.hpp"

namespace {

using quendrel::common::to_json;
using quendrel::common::to_text;
using quendrel::model::AuditLogTime;
using quendrel::model::DateTime;
using quendrel::model::InvalidTime;
using quendrel::model::MilliTime;
using quendrel::model::NanoTime;
using quendrel::model::Time;

// This is the largest count: `MilliTime` and `NanoTime` still format it, and `Time` arithmetic
// saturates at it.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Pairs a millisecond count with its exact `to_iso8601` text; the formatting and parsing tests
// both read these rows.
struct MilliRow {
  std::uint64_t value;
  std::string text;
};

// Rows cover the epoch, the first millisecond, the first and last millisecond of a leap day, and
// the last four-digit-year millisecond plus the next one, which gains a `'+'` and a five-digit
// year. They also cover the last millisecond of year 262142 and the next one; `MilliTime` formats
// that next instant, although `Time` rejects it as a second count (`8'210'266'876'800`). The final
// row is `kU64Max`.
const std::vector<MilliRow> kMilliRows = {
    {0, "19700101T000000.000Z"},
    {1, "19700101T000000.001Z"},
    {1'700'000'000'123, "20231114T221320.123Z"},
    {1'700'000'000'000, "20231114T221320.000Z"},
    {951'782'400'000, "20000229T000000.000Z"},
    {951'868'799'999, "20000229T235959.999Z"},
    {253'402'300'799'999, "99991231T235959.999Z"},
    {253'402'300'800'000, "+100000101T000000.000Z"},
    {8'210'266'876'799'999, "+2621421231T235959.999Z"},
    {8'210'266'876'800'000, "+2621430101T000000.000Z"},
    {kU64Max, "+5845560190403T142551.615Z"},
};

TEST(MilliTime, JsonFormIsTheUtcText) {
  for (const auto& row : kMilliRows) {
    SCOPED_TRACE(row.text);
    const MilliTime t{row.value};
    EXPECT_EQ(t.to_iso8601(), row.text);
    const std::string json = to_json(t);
    EXPECT_EQ(json, "\"" + row.text + "\"");
    EXPECT_TRUE(test_support::json_round_trips(json));
    // Four-digit years give a fixed width: 8 date digits, `T`, 6 time digits, `'.'`, 3 fraction
    // digits and `Z` make 20. Larger years add a `'+'` and more digits, so the length check is
    // skipped for them.
    if (row.value <= 253'402'300'799'999) {
      EXPECT_EQ(row.text.size(), 20u);
    }
  }
}

TEST(MilliTime, ParsesItsOwnText) {
  for (const auto& row : kMilliRows) {
    SCOPED_TRACE(row.text);
    const auto parsed = MilliTime::from_iso8601(row.text);
    // gtest evaluates the streamed message only when the assertion fails, so `error()` is reached
    // only when `parsed` holds an error.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->value, row.value);
  }
}

// The text form shows the raw count rather than the ISO text, and an engaged optional is wrapped
// in `Some(...)`.
TEST(MilliTime, TextFormIsTheCount) {
  EXPECT_EQ(to_text(MilliTime{5}), "MilliTime(5)");
  EXPECT_EQ(to_text(MilliTime{0}), "MilliTime(0)");
  EXPECT_EQ(to_text(MilliTime{kU64Max}), "MilliTime(18446744073709551615)");
  EXPECT_EQ(to_text(std::optional<MilliTime>(MilliTime{7})), "Some(MilliTime(7))");
}

// Milliseconds become nanoseconds in the last `DateTime` field: 123 ms gives `123'000'000`. The
// `kU64Max` year, 584'556'019, matches the `"+5845560190403"` text, which is that year followed by
// month 04 and day 03.
TEST(MilliTime, ToDatetimeSplitsTheCount) {
  EXPECT_EQ(MilliTime{0}.to_datetime(), (DateTime{1970, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(MilliTime{1'700'000'000'123}.to_datetime(), (DateTime{2023, 11, 14, 22, 13, 20, 123'000'000}));
  EXPECT_EQ(MilliTime{kU64Max}.to_datetime(), (DateTime{584'556'019, 4, 3, 14, 25, 51, 615'000'000}));
}

// `BeforeEpoch` covers both a valid date before the epoch and a year signed with `'-'`.
// `TooFarInFuture` covers valid dates whose count exceeds `uint64`. Every other malformation is
// `Parse`: a wrong fraction length, a missing `Z` or extra trailing characters, dashed separators,
// and out-of-range fields including Feb 29 in 2023 and in the century year 1900. Also `Parse` are
// a space inside the date, a year too long to read (not `TooFarInFuture`), and a `'+'` followed by
// three year digits or by none.
TEST(MilliTime, ParseFailures) {
  struct Case {
    std::string text;
    InvalidTime::Kind kind;
  };
  const std::vector<Case> cases = {
      {"19691231T235959.999Z", InvalidTime::Kind::BeforeEpoch},
      {"-00010101T000000.000Z", InvalidTime::Kind::BeforeEpoch},
      // One millisecond past the largest count.
      {"+5845560190403T142551.616Z", InvalidTime::Kind::TooFarInFuture},
      {"+9999999991231T235959.999Z", InvalidTime::Kind::TooFarInFuture},
      {"", InvalidTime::Kind::Parse},
      {"19700101T000000Z", InvalidTime::Kind::Parse},
      {"19700101T000000.00Z", InvalidTime::Kind::Parse},
      {"19700101T000000.0000Z", InvalidTime::Kind::Parse},
      {"19700101T000000.000", InvalidTime::Kind::Parse},
      {"19700101T000000.000Zx", InvalidTime::Kind::Parse},
      {"1970-01-01T00:00:00.000Z", InvalidTime::Kind::Parse},
      {"19701301T000000.000Z", InvalidTime::Kind::Parse},
      {"19700001T000000.000Z", InvalidTime::Kind::Parse},
      {"19700100T000000.000Z", InvalidTime::Kind::Parse},
      {"20230229T000000.000Z", InvalidTime::Kind::Parse},
      {"19000229T000000.000Z", InvalidTime::Kind::Parse},
      {"19700101T240000.000Z", InvalidTime::Kind::Parse},
      {"19700101T006000.000Z", InvalidTime::Kind::Parse},
      {"19700101T000060.000Z", InvalidTime::Kind::Parse},
      {"1970010 T000000.000Z", InvalidTime::Kind::Parse},
      {"+1234567890123456789T000000.000Z", InvalidTime::Kind::Parse},
      {"+1230101T000000.000Z", InvalidTime::Kind::Parse},
      {"+T000000.000Z", InvalidTime::Kind::Parse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = MilliTime::from_iso8601(c.text);
    // The streamed `r->value` is evaluated only on failure, that is, only when `r` unexpectedly
    // holds a value.
    ASSERT_FALSE(r.has_value()) << r->value;
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_FALSE(r.error().message().empty());
  }
  // A leap day in a leap year is accepted, so the Feb 29 rejections above follow the leap-year
  // rules.
  EXPECT_TRUE(MilliTime::from_iso8601("20240229T000000.000Z").has_value());
}

// `to_text` on an `InvalidTime` yields its message, and `parse()` keeps the caller's message
// verbatim.
TEST(InvalidTime, TextForms) {
  EXPECT_EQ(to_text(InvalidTime::before_epoch()), "date/time values before 1970-01-01 00:00:00 UTC are not accepted");
  EXPECT_EQ(to_text(InvalidTime::too_far_in_future()), "date/time value lies too far into the future");
  EXPECT_EQ(to_text(InvalidTime::parse("input is out of range")), "input is out of range");
}

// `Time` text has no fraction, and `to_iso8601` gives `nullopt` past four-digit years. `is_sane`
// and `to_datetime`, by contrast, reach up to `8'210'266'876'799`.
TEST(Time, Iso8601AndCalendarRange) {
  EXPECT_EQ(Time{1'700'000'000}.to_iso8601(), "20231114T221320Z");
  EXPECT_EQ(Time{253'402'300'799}.to_iso8601(), "99991231T235959Z");
  EXPECT_EQ(Time{253'402'300'800}.to_iso8601(), std::nullopt);
  EXPECT_TRUE(Time{8'210'266'876'799}.is_sane());
  EXPECT_FALSE(Time{8'210'266'876'800}.is_sane());
  EXPECT_TRUE(Time{8'210'266'876'799}.to_datetime().has_value());
  EXPECT_EQ(Time{8'210'266'876'800}.to_datetime(), std::nullopt);

  const auto parsed = Time::from_iso8601("20231114T221320Z");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->value, 1'700'000'000u);
  EXPECT_EQ(Time::from_iso8601("19691231T235959Z").error().kind(), InvalidTime::Kind::BeforeEpoch);
  // `Time::from_iso8601` rejects a fractional part with a `Parse` error.
  EXPECT_EQ(Time::from_iso8601("20231114T221320.000Z").error().kind(), InvalidTime::Kind::Parse);
  EXPECT_EQ(to_text(Time{3}), "Time(3)");
}

TEST(Time, Rfc1123Rfc2822AndTm) {
  // RFC 1123 zero-pads the day (`05`), while RFC 2822 does not (`5`) and writes the zone as
  // `+0000`.
  EXPECT_EQ(Time{1'700'000'000}.to_rfc1123(), "Tue, 14 Nov 2023 22:13:20 GMT");
  EXPECT_EQ(Time{1'699'171'200}.to_rfc1123(), "Sun, 05 Nov 2023 08:00:00 GMT");
  EXPECT_EQ(Time{1'699'171'200}.to_rfc2822(), "Sun, 5 Nov 2023 08:00:00 +0000");
  EXPECT_EQ(Time{0}.to_rfc2822(), "Thu, 1 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(Time{253'402'300'799}.to_rfc2822(), "Fri, 31 Dec 9999 23:59:59 +0000");
  // Four-digit years only.
  EXPECT_EQ(Time{253'402'300'800}.to_rfc2822(), std::nullopt);
  // RFC 1123 writes five-digit years with a `'+'` until the calendar limit, where it returns
  // `nullopt`.
  EXPECT_EQ(Time{253'402'300'800}.to_rfc1123(), "Sat, 01 Jan +10000 00:00:00 GMT");
  EXPECT_EQ(Time{8'210'266'876'800}.to_rfc1123(), std::nullopt);

  // `Tm` values follow `struct tm` conventions. Months count from 0 (10), years count since 1900
  // (123), and the weekday counts from Sunday as 0 (2). The day of year counts from 0: 304 days of
  // January to October plus 14, minus 1, gives 317.
  EXPECT_EQ(Time{1'700'000'000}.to_tm(), (Time::Tm{20, 13, 22, 14, 10, 123, 2, 317, 0, 0, 0}));
  // This is the last second of a leap year, so its zero-based day of year is 365.
  EXPECT_EQ(Time{1'735'689'599}.to_tm(), (Time::Tm{59, 59, 23, 31, 11, 124, 2, 365, 0, 0, 0}));
  EXPECT_EQ(Time{8'210'266'876'800}.to_tm(), std::nullopt);
}

// Results clamp to the range 0 to `kU64Max`. For example, 10 + 2·3600 gives 7210, 10 + 86'400
// gives 86'410, and 3599 − 3600 clamps to 0. Adding 4'294'967'295 days (the `uint32` maximum) to
// `kU64Max` stays at `kU64Max`.
TEST(Time, SaturatingArithmetic) {
  EXPECT_EQ(Time{kU64Max}.t_plus_epsilon().value, kU64Max);
  EXPECT_EQ(Time{0}.t_min_epsilon().value, 0u);
  EXPECT_EQ(Time{5}.t_plus_epsilon().value, 6u);
  EXPECT_EQ(Time{5}.t_min_epsilon().value, 4u);
  EXPECT_EQ(Time{0}.sub_days(1).value, 0u);
  EXPECT_EQ(Time{10}.add_seconds(kU64Max).value, kU64Max);
  EXPECT_EQ(Time{10}.sub_seconds(11).value, 0u);
  EXPECT_EQ(Time{10}.add_hours(2).value, 7210u);
  EXPECT_EQ(Time{7210}.sub_hours(2).value, 10u);
  EXPECT_EQ(Time{kU64Max - 5}.add_hours(1).value, kU64Max);
  EXPECT_EQ(Time{10}.add_days(1).value, 86'410u);
  EXPECT_EQ(Time{kU64Max}.add_days(4'294'967'295u).value, kU64Max);
  EXPECT_EQ(Time{3599}.sub_hours(1).value, 0u);
}

// A day past the end of the target month clamps to its last day: Jan 31 plus one month gives Feb
// 28, or Feb 29 in a leap year, and Mar 31 minus one gives Feb 29. Adding zero months returns the
// same value. The result is `nullopt` when it would land before the epoch or past the last
// calendar year.
TEST(Time, CalendarMonths) {
  struct Case {
    std::uint64_t from;
    bool add;
    std::uint32_t months;
    std::optional<std::uint64_t> to;
  };
  const std::vector<Case> cases = {
      {1'675'159'200, true, 1, 1'677'578'400},                                  // 2023-01-31T10 -> 2023-02-28T10
      {1'706'695'200, true, 1, 1'709'200'800},                                  // 2024-01-31T10 -> 2024-02-29T10
      {1'684'108'800, true, 12, 1'715'731'200},                                 // 2023-05-15 -> 2024-05-15
      {1'711'843'200, false, 1, 1'709'164'800},                                 // 2024-03-31 -> 2024-02-29
      {1'715'731'200, false, 12, 1'684'108'800},                                // 2024-05-15 -> 2023-05-15
      {1'684'108'800, true, 0, 1'684'108'800},    {0, false, 1, std::nullopt},  // before the epoch
      {8'210'266'876'800, true, 1, std::nullopt},                               // outside the calendar
      {8'210'266'876'799, true, 1, std::nullopt},                               // past the last calendar year
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.add ? " + " : " - ") << c.months);
    const auto r = c.add ? Time{c.from}.add_months(c.months) : Time{c.from}.sub_months(c.months);
    // Presence is compared first, so `*c.to` is dereferenced only when it is engaged.
    ASSERT_EQ(r.has_value(), c.to.has_value());
    if (r) {
      EXPECT_EQ(r->value, *c.to);
    }
  }
  EXPECT_EQ(Time{1'684'108'800}.add_years(1)->value, 1'715'731'200u);
  EXPECT_EQ(Time{1'715'731'200}.sub_years(1)->value, 1'684'108'800u);
  // 357'913'942 × 12 = 4'294'967'304, just above the `uint32` maximum, and both directions return
  // `nullopt`.
  EXPECT_EQ(Time{0}.add_years(357'913'942), std::nullopt);
  EXPECT_EQ(Time{0}.sub_years(357'913'942), std::nullopt);
  // Feb 29 plus one year clamps to Feb 28: 1'709'200'800 + 365·86'400 = 1'740'736'800.
  EXPECT_EQ(Time{1'709'200'800}.add_years(1)->value, 1'740'736'800u);  // 2024-02-29 -> 2025-02-28
}

// Truncation returns an optional that is `nullopt` outside the calendar; 0 is already the start of
// a year and stays 0.
TEST(Time, Truncation) {
  // 2023-11-14T22:13:20 -> 2023-11-01 and 2023-01-01.
  EXPECT_EQ(Time{1'700'000'000}.truncate_to_month()->value, 1'698'796'800u);
  EXPECT_EQ(Time{1'700'000'000}.truncate_to_year()->value, 1'672'531'200u);
  EXPECT_EQ(Time{0}.truncate_to_year()->value, 0u);
  EXPECT_EQ(Time{8'210'266'876'800}.truncate_to_month(), std::nullopt);
  EXPECT_EQ(Time{8'210'266'876'800}.truncate_to_year(), std::nullopt);
}

// `AuditLogTime` uses the dashed format with colons. `to_text` prints that text when it exists and
// falls back to `AuditLogTime(count)` outside the calendar.
TEST(AuditLogTime, EsFormat) {
  EXPECT_EQ(AuditLogTime{1'700'000'000}.to_esformat(), "2023-11-14T22:13:20Z");
  EXPECT_EQ(AuditLogTime{8'210'266'876'800}.to_esformat(), std::nullopt);
  EXPECT_EQ(AuditLogTime{8'210'266'876'800}.to_datetime(), std::nullopt);
  EXPECT_EQ(to_text(AuditLogTime{1'700'000'000}), "2023-11-14T22:13:20Z");
  EXPECT_EQ(to_text(AuditLogTime{8'210'266'876'800}), "AuditLogTime(8210266876800)");

  const auto parsed = AuditLogTime::from_esformat("2023-11-14T22:13:20Z");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->value, 1'700'000'000u);
  // `from_esformat` accepts a `'+'` five-digit year but rejects the compact form and a space
  // separator as `Parse` errors.
  EXPECT_EQ(AuditLogTime::from_esformat("+10000-01-01T00:00:00Z")->value, 253'402'300'800u);
  EXPECT_EQ(AuditLogTime::from_esformat("1969-12-31T23:59:59Z").error().kind(), InvalidTime::Kind::BeforeEpoch);
  EXPECT_EQ(AuditLogTime::from_esformat("20231114T221320Z").error().kind(), InvalidTime::Kind::Parse);
  EXPECT_EQ(AuditLogTime::from_esformat("2023-11-14 22:13:20Z").error().kind(), InvalidTime::Kind::Parse);
}

// The fraction is omitted when zero; otherwise these rows show three, six or nine digits, and 1 ns
// needs all nine. The `uint64` maximum in nanoseconds reaches only year 2554.
TEST(NanoTime, Iso8601WithTheFewestFractionDigits) {
  struct Row {
    std::uint64_t value;
    std::string text;
  };
  const std::vector<Row> rows = {
      {0, "19700101T000000Z"},
      {1'700'000'000'000'000'000, "20231114T221320Z"},
      {1'700'000'000'123'000'000, "20231114T221320.123Z"},
      {1'700'000'000'123'456'000, "20231114T221320.123456Z"},
      {1'700'000'000'123'456'789, "20231114T221320.123456789Z"},
      {1'700'000'000'000'000'001, "20231114T221320.000000001Z"},
      {kU64Max, "25540721T233433.709551615Z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(NanoTime{row.value}.to_iso8601(), row.text);
    const auto parsed = NanoTime::from_iso8601(row.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->value, row.value);
  }
  EXPECT_EQ(NanoTime{kU64Max}.to_datetime(), (DateTime{2554, 7, 21, 23, 34, 33, 709'551'615}));
  // Fractions of any length up to nine digits are read.
  EXPECT_EQ(NanoTime::from_iso8601("19700101T000000.5Z")->value, 500'000'000u);
  // One nanosecond past `kU64Max` is `TooFarInFuture`, not a `Parse` error.
  EXPECT_EQ(NanoTime::from_iso8601("25540721T233433.709551616Z").error().kind(), InvalidTime::Kind::TooFarInFuture);
  EXPECT_EQ(NanoTime::from_iso8601("25550101T000000Z").error().kind(), InvalidTime::Kind::TooFarInFuture);
  EXPECT_EQ(NanoTime::from_iso8601("19691231T235959.999999999Z").error().kind(), InvalidTime::Kind::BeforeEpoch);
  // An empty fraction and a ten-digit fraction are both rejected as `Parse` errors.
  EXPECT_EQ(NanoTime::from_iso8601("19700101T000000.Z").error().kind(), InvalidTime::Kind::Parse);
  EXPECT_EQ(NanoTime::from_iso8601("19700101T000000.1234567890Z").error().kind(), InvalidTime::Kind::Parse);
  EXPECT_EQ(to_text(NanoTime{9}), "NanoTime(9)");
}

}  // namespace
