/*
 * Provides the process-wide steady clock behind the Clock interface, and turns a rate in items per
 * second into a whole-nanosecond period using integer arithmetic on the double's exact value, so
 * that only one rounding happens.
 */
#include "traversal/rate_manager.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

namespace quendrel::traversal {

namespace {

class SteadyClock final : public Clock {
 public:
  std::chrono::nanoseconds now() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  }
  void sleep_until(std::chrono::nanoseconds when) override {
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(when)));
  }
};

// Wide enough for a 53-bit mantissa times 10^9, which needs about 83 bits.
__extension__ typedef unsigned __int128 u128;

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  // Built once, on the first call, and shared by every caller.
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

std::chrono::nanoseconds period_for_rate(double rate) {
  const double seconds = 1.0 / rate;
  // Catches NaN and negative rates, and an infinite rate, whose period is 0.
  if (!(seconds > 0.0)) return std::chrono::nanoseconds(0);
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // A zero rate gives infinite seconds; 9.2e9 s is just under the 2^63 - 1 ns that int64 can hold.
  if (!std::isfinite(seconds) || seconds >= 9.2e9) return std::chrono::nanoseconds(kMax);
  // seconds = mantissa * 2^exp exactly; scale by 10^9 in integers so the one
  // rounding step is exact.
  int exp = 0;
  const double frac = std::frexp(seconds, &exp);  // frac in [0.5, 1)
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(frac, 53));
  exp -= 53;
  // Example: rate 4 gives 0.25 = 0.5 * 2^-1, so the mantissa is 2^52 and exp is -54; (2^52 * 10^9)
  // >> 54 is exactly 250000000 ns, with no remainder.
  u128 scaled = static_cast<u128>(mantissa) * 1'000'000'000u;
  if (exp >= 0) {
    scaled <<= exp;
  } else {
    const int shift = -exp;
    // A shift of 128 or more is undefined on u128, and the value would round to 0 anyway.
    if (shift >= 128) return std::chrono::nanoseconds(0);
    const u128 quotient = scaled >> shift;
    const u128 remainder = scaled - (quotient << shift);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    scaled = quotient;
    if (remainder > half || (remainder == half && (quotient & 1u))) ++scaled;
  }
  if (scaled > static_cast<u128>(kMax)) return std::chrono::nanoseconds(kMax);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(scaled));
}

}  // namespace quendrel::traversal
