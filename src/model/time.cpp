/*
 * Converts unsigned counts since 1970-01-01 UTC (seconds, milliseconds, nanoseconds) to civil
 * dates and back, and formats them as compact ISO 8601, hyphenated ISO, RFC 1123 and RFC 2822
 * text. Every formatter goes through datetime_from_seconds and civil_from_days. Every parser goes
 * through parse, which checks syntax and then field ranges, converts with days_from_civil in
 * 128-bit arithmetic and rejects results before the epoch; fit then rejects values past 64 bits.
 * Fixed-length steps on Time saturate at 0 and at the uint64 maximum. Month and year steps return
 * nullopt when the result leaves the calendar or falls before the epoch.
 */
#include "model/time.hpp"

#include <limits>

namespace quendrel::model {
namespace {

// Signed 128-bit integer so that day counts times 86400, and seconds times 10^9, cannot overflow
// before fit() or time_at() range-checks them; __extension__ silences the pedantic warning for
// this non-standard type.
__extension__ typedef __int128 i128;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kSecondsPerDay = 86'400;
// The calendar ends with the year 262142.
constexpr std::int64_t kMaxCalendarYear = 262'142;
constexpr std::int64_t kMinCalendarYear = -262'143;
// First second of the year 10000, where four-digit years end.
constexpr std::uint64_t kYear10000 = 253'402'300'800;

struct CivilDate {
  std::int64_t year;
  std::uint8_t month;  // 1-12
  std::uint8_t day;    // 1-31
};

// Days since 1970-01-01 to a date. Unsigned throughout: every count is at or
// after the epoch, and for any 64-bit count of days divided down from seconds
// or finer the intermediate values stay far below 2^64.
CivilDate civil_from_days(std::uint64_t days) {
  // Example: days 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, hence month 1,
  // day 1 and year 369 + 1600 + 1 = 1970.
  const std::uint64_t z = days + 719'468;  // days since 0000-03-01
  // An era is a 400-year cycle of 146097 days, so doe is the day within it, 0 to 146096.
  const std::uint64_t era = z / 146'097;
  const std::uint64_t doe = z - era * 146'097;
  // Removes the leap days (one every 4 years, added back every 100, plus the cycle's last day) to
  // get the year of the era, 0 to 399.
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March (0 = March, 11 = February); five months span 153 days, so
  // (5*doy+2)/153 picks the month.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February end the March-based year, so they belong to the next civil year.
  const std::uint64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {static_cast<std::int64_t>(y), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)};
}

// Days from 1970-01-01 to a date (negative before it). The caller keeps the
// year's magnitude below 10^18, so the result fits easily.
i128 days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Counts years from March, as civil_from_days does, so January and February fall in the previous
  // year.
  const i128 y = static_cast<i128>(year) - (month <= 2 ? 1 : 0);
  // Floor division for negative years: y = -1 gives (-400)/400 = -1, so era -1 with yoe 399.
  const i128 era = (y >= 0 ? y : y - 399) / 400;
  const i128 yoe = y - era * 400;
  const i128 mp = month > 2 ? month - 3 : month + 9;
  const i128 doy = (153 * mp + 2) / 5 + day - 1;
  const i128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Moves the origin from 0000-03-01 to 1970-01-01; 1970-01-01 gives 584388 + 135080 - 719468 = 0.
  return era * 146'097 + doe - 719'468;
}

// Also correct for negative years, because only zero remainders are tested.
bool is_leap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, since kDays is indexed from 0.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Sunday is 0; 1970-01-01 was a Thursday.
unsigned weekday(std::uint64_t days) { return static_cast<unsigned>((days + 4) % 7); }

// Splits seconds into whole days and time of day, and passes nanos through unchanged. Example:
// 90061 gives day 1 (1970-01-02) with tod 3661, so 01:01:01.
DateTime datetime_from_seconds(std::uint64_t secs, std::uint32_t nanos) {
  const CivilDate date = civil_from_days(secs / kSecondsPerDay);
  const std::uint64_t tod = secs % kSecondsPerDay;
  return DateTime{date.year,
                  date.month,
                  date.day,
                  static_cast<std::uint8_t>(tod / 3600),
                  static_cast<std::uint8_t>(tod / 60 % 60),
                  static_cast<std::uint8_t>(tod % 60),
                  nanos};
}

void append_padded(std::string& out, std::uint64_t v, int width) {
  // Twenty characters hold every uint64 value. Digits are collected least significant first, then
  // zero-padded and written in reverse; v 7 with width 2 gives "07".
  char buf[20];
  int n = 0;
  // do-while, so zero still produces one digit.
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += buf[--n];
}

// "%Y": at least four digits; from 10000 on a "+" and the digits. Years
// before 1970 never reach here.
void append_year(std::string& out, std::int64_t y) {
  // Example: 12345 gives "+12345", while 999 gives "0999".
  if (y >= 10'000) out += '+';
  append_padded(out, static_cast<std::uint64_t>(y), 4);
}

// "%Y%m%dT%H%M%S" or, with separators, "%Y-%m-%dT%H:%M:%S".
void append_compact(std::string& out, const DateTime& dt, bool separators) {
  append_year(out, dt.year);
  if (separators) out += '-';
  append_padded(out, dt.month, 2);
  if (separators) out += '-';
  append_padded(out, dt.day, 2);
  out += 'T';
  append_padded(out, dt.hour, 2);
  if (separators) out += ':';
  append_padded(out, dt.minute, 2);
  if (separators) out += ':';
  append_padded(out, dt.second, 2);
}

// Sunday first, matching weekday()'s numbering.
constexpr std::string_view kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ---------------------------------------------------------------- parsing

enum class Fraction { None, Exactly3, Optional };

struct Parsed {
  i128 seconds;  // since the epoch; negative before it
  std::uint32_t nanos;
};

// Cursor over the input. take() does no bounds check, so every caller first checks at_end(),
// peek() or peek_digit().
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool at_end() const { return pos_ == s_.size(); }
  bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool peek_digit() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }
  char take() { return s_[pos_++]; }
  // Counts the digits ahead without consuming them; year() uses the count to size a signed year.
  std::size_t digit_run() const {
    std::size_t n = 0;
    while (pos_ + n < s_.size() && s_[pos_ + n] >= '0' && s_[pos_ + n] <= '9') ++n;
    return n;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// kShort is returned when the input runs out and kInvalid when a character is wrong; parse wraps
// each message in InvalidTime::parse.
constexpr std::string_view kShort = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kRange = "input is out of range";
constexpr std::string_view kTrailing = "trailing input";

// Reads exactly `n` digits.
std::expected<std::uint32_t, std::string_view> digits(Reader& r, int n) {
  // Callers ask for 2 or 3 digits, so v stays far below 2^32.
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    if (r.at_end()) return std::unexpected(kShort);
    if (!r.peek_digit()) return std::unexpected(kInvalid);
    v = v * 10 + static_cast<std::uint32_t>(r.take() - '0');
  }
  return v;
}

std::expected<void, std::string_view> literal(Reader& r, char c) {
  if (r.at_end()) return std::unexpected(kShort);
  if (!r.peek(c)) return std::unexpected(kInvalid);
  r.take();
  return {};
}

// An unsigned year has exactly four digits; a signed one four to eighteen
// (the cap keeps every later product far inside 128 bits). In the compact
// format the month and day follow the year directly, so a signed year ends
// four digits before the end of its run of digits.
std::expected<std::int64_t, std::string_view> year(Reader& r, std::size_t digits_after) {
  bool negative = false;
  bool sign = false;
  // A sign marks an extended year of variable length; without a sign the year is exactly four
  // digits.
  if (r.peek('+') || r.peek('-')) {
    negative = r.take() == '-';
    sign = true;
  }
  std::size_t n = 4;
  if (sign) {
    const std::size_t run = r.digit_run();
    // Example: compact "+123450101T000000Z" has a run of 9 digits and digits_after 4, so n is 5
    // and the year is 12345.
    if (run < 4 + digits_after) return std::unexpected(r.at_end() ? kShort : kInvalid);
    n = run - digits_after;
    // Eighteen digits stay below 10^18, within int64 and well inside the later i128 products.
    if (n > 18) return std::unexpected(kRange);
  }
  std::int64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (r.at_end()) return std::unexpected(kShort);
    if (!r.peek_digit()) return std::unexpected(kInvalid);
    v = v * 10 + (r.take() - '0');
  }
  return negative ? -v : v;
}

// Reads the year, then month, day, 'T', hour, minute and second, then the fraction the caller
// requires, then 'Z' and the end of input. Field ranges are checked only after the whole text has
// matched, so a syntax error is reported before a range error.
std::expected<Parsed, InvalidTime> parse(std::string_view text, bool separators, Fraction fraction) {
  Reader r(text);
  auto fail = [](std::string_view m) { return std::unexpected(InvalidTime::parse(std::string(m))); };

  // In the compact form the year's digit run also includes MMDD, hence 4 digits after it.
  auto y = year(r, separators ? 0 : 4);
  if (!y) return fail(y.error());
  // month, day, hour, minute, second, each two digits after its separator
  const char compact[5] = {0, 0, 'T', 0, 0};
  const char spaced[5] = {'-', '-', 'T', ':', ':'};
  const char* before = separators ? spaced : compact;
  std::uint32_t field[5];
  for (int i = 0; i < 5; ++i) {
    if (before[i] != 0) {
      if (auto s = literal(r, before[i]); !s) return fail(s.error());
    }
    auto d = digits(r, 2);
    if (!d) return fail(d.error());
    field[i] = *d;
  }

  std::uint32_t nanos = 0;
  if (fraction == Fraction::Exactly3) {
    if (auto s = literal(r, '.'); !s) return fail(s.error());
    auto d = digits(r, 3);
    if (!d) return fail(d.error());
    // Example: ".123" gives 123000000 nanoseconds.
    nanos = *d * 1'000'000;
  } else if (fraction == Fraction::Optional && r.peek('.')) {
    r.take();
    int n = 0;
    while (n < 9 && r.peek_digit()) {
      nanos = nanos * 10 + static_cast<std::uint32_t>(r.take() - '0');
      ++n;
    }
    // A '.' with no digit after it fails.
    if (n == 0) return fail(r.at_end() ? kShort : kInvalid);
    // Scales up to nanoseconds: ".5" reads 5, then becomes 500000000.
    for (int i = n; i < 9; ++i) nanos *= 10;
  }
  if (auto s = literal(r, 'Z'); !s) return fail(s.error());
  if (!r.at_end()) return fail(kTrailing);

  const auto [month, day, hour, minute, second] = field;
  // A second of 60 is rejected, and the day limit depends on the month and on leap years.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(*y, month) || hour > 23 || minute > 59 || second > 59)
    return fail(kRange);

  const i128 secs =
      days_from_civil(*y, month, day) * static_cast<i128>(kSecondsPerDay) + hour * 3600 + minute * 60 + second;
  // Dates before the epoch get their own error kind instead of a parse message.
  if (secs < 0) return std::unexpected(InvalidTime::before_epoch());
  return Parsed{secs, nanos};
}

std::expected<std::uint64_t, InvalidTime> fit(i128 v) {
  // Negative values never get here, because parse has already rejected them.
  if (v > static_cast<i128>(kU64Max)) return std::unexpected(InvalidTime::too_far_in_future());
  return static_cast<std::uint64_t>(v);
}

// Saturating helpers: sums clamp at the uint64 maximum and differences clamp at 0, so Time steps
// never wrap.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return b > kU64Max - a ? kU64Max : a + b; }
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return b > a ? 0 : a - b; }

// A date at a time of day, if the calendar has it and the result fits.
std::optional<Time> time_at(std::int64_t y, unsigned m, unsigned d, std::uint64_t tod) {
  // Years outside the calendar give no result, and so do dates before the epoch.
  if (y < kMinCalendarYear || y > kMaxCalendarYear) return std::nullopt;
  const i128 secs = days_from_civil(y, m, d) * static_cast<i128>(kSecondsPerDay) + tod;
  // Dates before the epoch cannot be held.
  if (secs < 0) return std::nullopt;
  return Time{static_cast<std::uint64_t>(secs)};
}

// The first existing day from `day` down to the 28th in the given month.
std::optional<Time> month_shift(std::int64_t y, unsigned m, unsigned day, std::uint64_t tod) {
  // Clamps the day into the month: the 31st moved to a 28-day February tries 31, 30 and 29, then
  // returns the 28th. Every month has at least 28 days, so a day of 28 or more always returns
  // inside the loop.
  for (unsigned d = day; d >= 28; --d) {
    if (d <= days_in_month(y, m)) return time_at(y, m, d, tod);
  }
  // Days below 28 exist in every month.
  return time_at(y, m, day, tod);
}

}  // namespace

// ---------------------------------------------------------------- InvalidTime

std::string InvalidTime::message() const {
  // Parse errors carry their own text, and the other two kinds have fixed messages.
  switch (kind_) {
    case Kind::Parse: return parse_message_;
    case Kind::BeforeEpoch: return "date/time values before 1970-01-01 00:00:00 UTC are not accepted";
    case Kind::TooFarInFuture: return "date/time value lies too far into the future";
  }
  return parse_message_;
}

void InvalidTime::write_text(common::TextWriter& w) const { w.raw(message()); }

// ---------------------------------------------------------------- MilliTime

DateTime MilliTime::to_datetime() const {
  // The millisecond remainder becomes nanoseconds: 1500 gives second 1 and 500000000 ns.
  return datetime_from_seconds(value / 1000, static_cast<std::uint32_t>(value % 1000) * 1'000'000);
}

std::string MilliTime::to_iso8601() const {
  std::string out;
  out.reserve(32);
  // Example: 1500 gives "19700101T000001.500Z". The fraction always has three digits, and years
  // from 10000 on get a '+'.
  append_compact(out, to_datetime(), false);
  out += '.';
  append_padded(out, value % 1000, 3);
  out += 'Z';
  return out;
}

std::expected<MilliTime, InvalidTime> MilliTime::from_iso8601(std::string_view text) {
  auto p = parse(text, false, Fraction::Exactly3);
  if (!p) return std::unexpected(p.error());
  // Computed in 128 bits, so fit can reject results beyond uint64.
  auto v = fit(p->seconds * 1000 + p->nanos / 1'000'000);
  if (!v) return std::unexpected(v.error());
  return MilliTime{*v};
}

void MilliTime::write_json(common::JsonWriter& w) const { w.string(to_iso8601()); }

void MilliTime::write_text(common::TextWriter& w) const { w.tuple("MilliTime", value); }

// ---------------------------------------------------------------- Time

std::optional<DateTime> Time::to_datetime() const {
  if (!is_sane()) return std::nullopt;
  return datetime_from_seconds(value, 0);
}

std::expected<Time, InvalidTime> Time::from_iso8601(std::string_view text) {
  // No fraction is allowed, so a '.' fails at the 'Z' check.
  auto p = parse(text, false, Fraction::None);
  if (!p) return std::unexpected(p.error());
  auto v = fit(p->seconds);
  if (!v) return std::unexpected(v.error());
  return Time{*v};
}

std::optional<std::string> Time::to_iso8601() const {
  // Only four-digit years are formatted; from year 10000 on the result is absent.
  if (value >= kYear10000) return std::nullopt;
  std::string out;
  append_compact(out, datetime_from_seconds(value, 0), false);
  out += 'Z';
  return out;
}

std::optional<std::string> Time::to_rfc1123() const {
  const auto dt = to_datetime();
  if (!dt) return std::nullopt;
  std::string out;
  // The weekday comes from the raw day count. Output looks like "Thu, 01 Jan 1970 00:00:00 GMT".
  out.append(kWeekdays[weekday(value / kSecondsPerDay)]);
  out.append(", ");
  append_padded(out, dt->day, 2);
  out += ' ';
  out.append(kMonths[dt->month - 1]);
  out += ' ';
  append_year(out, dt->year);
  out += ' ';
  append_padded(out, dt->hour, 2);
  out += ':';
  append_padded(out, dt->minute, 2);
  out += ':';
  append_padded(out, dt->second, 2);
  out.append(" GMT");
  return out;
}

std::optional<std::string> Time::to_rfc2822() const {
  const auto dt = to_datetime();
  // Years past 9999 give no result. The day is not padded, as in "Thu, 1 Jan 1970 00:00:00 +0000".
  if (!dt || dt->year > 9999) return std::nullopt;
  std::string out;
  out.append(kWeekdays[weekday(value / kSecondsPerDay)]);
  out.append(", ");
  append_padded(out, dt->day, 1);
  out += ' ';
  out.append(kMonths[dt->month - 1]);
  out += ' ';
  append_padded(out, static_cast<std::uint64_t>(dt->year), 4);
  out += ' ';
  append_padded(out, dt->hour, 2);
  out += ':';
  append_padded(out, dt->minute, 2);
  out += ':';
  append_padded(out, dt->second, 2);
  out.append(" +0000");
  return out;
}

std::optional<Time::Tm> Time::to_tm() const {
  const auto dt = to_datetime();
  if (!dt) return std::nullopt;
  const std::uint64_t days = value / kSecondsPerDay;
  // Days since January 1 of the same year, counted from 0; 1970-02-01 gives 31 - 0 = 31.
  const i128 yday = static_cast<i128>(days) - days_from_civil(dt->year, 1, 1);
  // Month counted from 0 and year minus 1900, the conventions of C's struct tm; the last three
  // fields are zero.
  return Tm{dt->second,
            dt->minute,
            dt->hour,
            dt->day,
            dt->month - 1,
            static_cast<std::int32_t>(dt->year - 1900),
            static_cast<std::int32_t>(weekday(days)),
            static_cast<std::int32_t>(yday),
            0,
            0,
            0};
}

Time Time::t_plus_epsilon() const { return Time{sat_add(value, 1)}; }
Time Time::t_min_epsilon() const { return Time{sat_sub(value, 1)}; }
Time Time::add_seconds(std::uint64_t n) const { return Time{sat_add(value, n)}; }
Time Time::sub_seconds(std::uint64_t n) const { return Time{sat_sub(value, n)}; }
// A 32-bit n times 3600 cannot overflow 64 bits, and the sum saturates.
Time Time::add_hours(std::uint32_t n) const { return Time{sat_add(value, std::uint64_t{n} * 3600)}; }
Time Time::sub_hours(std::uint32_t n) const { return Time{sat_sub(value, std::uint64_t{n} * 3600)}; }
Time Time::add_days(std::uint32_t n) const { return Time{sat_add(value, std::uint64_t{n} * kSecondsPerDay)}; }
Time Time::sub_days(std::uint32_t n) const { return Time{sat_sub(value, std::uint64_t{n} * kSecondsPerDay)}; }

std::optional<Time> Time::add_months(std::uint32_t n) const {
  const auto dt = to_datetime();
  if (!dt) return std::nullopt;
  const unsigned old_month = dt->month - 1u;
  // Wraps the month within 0 to 11, and a wrap adds one year on top of n/12. Example: November
  // (10) plus 3 gives 1, February, and because 1 < 10 the year grows by one.
  const unsigned new_month = (old_month + n % 12) % 12;
  const std::int64_t new_year = dt->year + static_cast<std::int64_t>(n / 12) + (new_month < old_month ? 1 : 0);
  // The time of day is kept, and the day is clamped to the new month.
  return month_shift(new_year, new_month + 1, dt->day, value % kSecondsPerDay);
}

std::optional<Time> Time::sub_months(std::uint32_t n) const {
  const auto dt = to_datetime();
  if (!dt) return std::nullopt;
  const unsigned old_month = dt->month - 1u;
  // Example: February (1) minus 3 gives (1+12-3)%12 = 10, November, and because 10 > 1 the year
  // drops by one.
  const unsigned new_month = (old_month + 12 - n % 12) % 12;
  const std::int64_t new_year = dt->year - static_cast<std::int64_t>(n / 12) - (new_month > old_month ? 1 : 0);
  return month_shift(new_year, new_month + 1, dt->day, value % kSecondsPerDay);
}

// The largest count whose twelvefold fits 32 bits.
constexpr std::uint32_t kMaxYearShift = 357'913'941;

std::optional<Time> Time::add_years(std::uint32_t n) const {
  // 357913941*12 = 4294967292 still fits 32 bits; larger counts give no result.
  if (n > kMaxYearShift) return std::nullopt;
  return add_months(n * 12);
}

std::optional<Time> Time::sub_years(std::uint32_t n) const {
  if (n > kMaxYearShift) return std::nullopt;
  return sub_months(n * 12);
}

std::optional<Time> Time::truncate_to_month() const {
  const auto dt = to_datetime();
  if (!dt) return std::nullopt;
  // Midnight on the first of the month, through the same calendar and epoch checks as month steps.
  return time_at(dt->year, dt->month, 1, 0);
}

std::optional<Time> Time::truncate_to_year() const {
  const auto dt = to_datetime();
  if (!dt) return std::nullopt;
  return time_at(dt->year, 1, 1, 0);
}

void Time::write_text(common::TextWriter& w) const { w.tuple("Time", value); }

// ---------------------------------------------------------------- AuditLogTime

std::optional<DateTime> AuditLogTime::to_datetime() const { return Time{value}.to_datetime(); }

std::optional<std::string> AuditLogTime::to_esformat() const {
  const auto dt = to_datetime();
  if (!dt) return std::nullopt;
  std::string out;
  // Hyphenated form, as in "1970-01-01T00:00:00Z".
  append_compact(out, *dt, true);
  out += 'Z';
  return out;
}

std::expected<AuditLogTime, InvalidTime> AuditLogTime::from_esformat(std::string_view text) {
  // Requires hyphens and colons, and takes no fraction.
  auto p = parse(text, true, Fraction::None);
  if (!p) return std::unexpected(p.error());
  auto v = fit(p->seconds);
  if (!v) return std::unexpected(v.error());
  return AuditLogTime{*v};
}

void AuditLogTime::write_text(common::TextWriter& w) const {
  // Falls back to the raw count when no date can be formed.
  if (auto s = to_esformat()) {
    w.raw(*s);
  } else {
    w.tuple("AuditLogTime", value);
  }
}

// ---------------------------------------------------------------- NanoTime

DateTime NanoTime::to_datetime() const {
  return datetime_from_seconds(value / 1'000'000'000, static_cast<std::uint32_t>(value % 1'000'000'000));
}

std::string NanoTime::to_iso8601() const {
  std::string out;
  const DateTime dt = to_datetime();
  append_compact(out, dt, false);
  const std::uint32_t ns = dt.nanosecond;
  if (ns != 0) {
    out += '.';
    // Trims the fraction to 3, 6 or 9 digits: 500000000 writes ".500" and 1500000 writes
    // ".001500". Whole seconds get no fraction at all.
    if (ns % 1'000'000 == 0) {
      append_padded(out, ns / 1'000'000, 3);
    } else if (ns % 1000 == 0) {
      append_padded(out, ns / 1000, 6);
    } else {
      append_padded(out, ns, 9);
    }
  }
  out += 'Z';
  return out;
}

std::expected<NanoTime, InvalidTime> NanoTime::from_iso8601(std::string_view text) {
  auto p = parse(text, false, Fraction::Optional);
  if (!p) return std::unexpected(p.error());
  // Scaled to nanoseconds in 128 bits; fit rejects anything past uint64, about 584 years after
  // 1970.
  auto v = fit(p->seconds * 1'000'000'000 + p->nanos);
  if (!v) return std::unexpected(v.error());
  return NanoTime{*v};
}

void NanoTime::write_text(common::TextWriter& w) const { w.tuple("NanoTime", value); }

}  // namespace quendrel::model
