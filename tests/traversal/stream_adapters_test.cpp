#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "traversal/finalization_callbacks.hpp"
#include "traversal/rate_manager.hpp"
#include "traversal/stream.hpp"

namespace {

using namespace std::chrono_literals;
using quendrel::traversal::Clock;
using quendrel::traversal::no_op;
using quendrel::traversal::period_for_rate;
using quendrel::traversal::Stream;
using quendrel::traversal::StreamPtr;
using quendrel::traversal::throttle_stream;
using quendrel::traversal::with_finalization;

class FakeClock final : public Clock {
 public:
  std::chrono::nanoseconds now() override { return now_; }
  void sleep_until(std::chrono::nanoseconds when) override {
    if (when > now_) now_ = when;
  }
  void advance(std::chrono::nanoseconds d) { now_ += d; }

 private:
  std::chrono::nanoseconds now_{1000s};
};

// An input whose i-th item becomes available only after delays[i] of waiting.
class SlowInput final : public Stream<int> {
 public:
  SlowInput(std::shared_ptr<FakeClock> clock, std::vector<std::chrono::nanoseconds> delays)
      : clock_(std::move(clock)), delays_(std::move(delays)) {}
  std::optional<int> next() override {
    if (i_ >= delays_.size()) return std::nullopt;
    clock_->advance(delays_[i_]);
    return static_cast<int>(i_++);
  }

 private:
  std::shared_ptr<FakeClock> clock_;
  std::vector<std::chrono::nanoseconds> delays_;
  std::size_t i_ = 0;
};

struct Emitted {
  int item;
  std::chrono::nanoseconds at;  // since the limiter was set up
};

TEST(RateLimit, PeriodIsRoundedToTheNearestNanosecond) {
  EXPECT_EQ(period_for_rate(1.0), 1s);
  EXPECT_EQ(period_for_rate(2.0), 500ms);
  EXPECT_EQ(period_for_rate(3.0), 333333333ns);
  EXPECT_EQ(period_for_rate(1.5), 666666667ns);
  EXPECT_EQ(period_for_rate(4294967295.0), 0ns);  // 0.23 ns rounds to 0
  EXPECT_EQ(period_for_rate(1e9), 1ns);
}

TEST(RateLimit, FastInputAndConsumerLeaveOnePerPeriod) {
  auto clock = std::make_shared<FakeClock>();
  const auto t0 = clock->now();
  auto limited = throttle_stream<int>(std::make_unique<SlowInput>(clock, std::vector<std::chrono::nanoseconds>(4, 0ns)),
                                      2.0, clock);
  std::vector<std::chrono::nanoseconds> at;
  while (auto item = limited->next()) at.push_back(clock->now() - t0);
  EXPECT_THAT(at, ::testing::ElementsAre(500ms, 1000ms, 1500ms, 2000ms));
}

TEST(RateLimit, InputSilentForSeveralPeriodsThenTwoBackToBack) {
  auto clock = std::make_shared<FakeClock>();
  const auto t0 = clock->now();
  auto limited = throttle_stream<int>(
      std::make_unique<SlowInput>(clock, std::vector<std::chrono::nanoseconds>{5s, 0ns, 0ns, 0ns}), 1.0, clock);
  std::vector<std::chrono::nanoseconds> at;
  while (auto item = limited->next()) at.push_back(clock->now() - t0);
  // The tick held since 1 s and the one due at 2 s let two items go at 5 s;
  // the timer restarted when the second was found, so the third waits to 6 s.
  EXPECT_THAT(at, ::testing::ElementsAre(5s, 5s, 6s, 7s));
}

TEST(RateLimit, ConsumerAwayForSeveralPeriodsGetsOneAtOnceThenWaits) {
  auto clock = std::make_shared<FakeClock>();
  const auto t0 = clock->now();
  auto limited = throttle_stream<int>(std::make_unique<SlowInput>(clock, std::vector<std::chrono::nanoseconds>(3, 0ns)),
                                      1.0, clock);
  ASSERT_TRUE(limited->next());
  EXPECT_EQ(clock->now() - t0, 1s);
  clock->advance(5s);  // a slow file
  ASSERT_TRUE(limited->next());
  EXPECT_EQ(clock->now() - t0, 6s);
  ASSERT_TRUE(limited->next());
  EXPECT_EQ(clock->now() - t0, 7s);
}

TEST(RateLimit, InputEndingWhileATickIsHeldEndsAtOnceAndKeepsEveryItem) {
  auto clock = std::make_shared<FakeClock>();
  auto limited = throttle_stream<int>(
      std::make_unique<SlowInput>(clock, std::vector<std::chrono::nanoseconds>{0ns, 0ns}), 1.0, clock);
  std::vector<int> items;
  while (auto item = limited->next()) items.push_back(*item);
  EXPECT_THAT(items, ::testing::ElementsAre(0, 1));
  clock->advance(10s);  // a tick is due now
  const auto before = clock->now();
  EXPECT_FALSE(limited->next());
  EXPECT_EQ(clock->now(), before);
  EXPECT_FALSE(limited->next());
}

TEST(Finalization, CompletionRunsOnceWhenEndedAndCancelNever) {
  int completed = 0, cancelled = 0;
  {
    auto s = with_finalization<int>(
        quendrel::traversal::stream_of<int>({1, 2}), [&] { ++completed; }, [&] { ++cancelled; });
    EXPECT_EQ(s->next(), 1);
    EXPECT_EQ(s->next(), 2);
    EXPECT_EQ(completed, 0);
    EXPECT_FALSE(s->next());
    EXPECT_FALSE(s->next());
  }
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(cancelled, 0);
}

TEST(Finalization, DroppedBeforeItsEndRunsOnlyCancel) {
  int completed = 0, cancelled = 0;
  {
    auto s = with_finalization<int>(
        quendrel::traversal::stream_of<int>({1, 2}), [&] { ++completed; }, [&] { ++cancelled; });
    EXPECT_EQ(s->next(), 1);
  }
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(cancelled, 1);
  // The do-nothing cancel action is accepted as is.
  auto quiet = with_finalization<int>(
      quendrel::traversal::stream_of<int>({}), [&] { ++completed; }, no_op);
  quiet.reset();
  EXPECT_EQ(completed, 0);
}

}  // namespace
