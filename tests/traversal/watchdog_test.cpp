/*
 * Exercises the watchdog that watches per-executor work slots: on_work_start records an event in
 * an executor's slot and returns true when the watchdog is closed and refuses it, on_work_finish
 * clears the slot. A monitor thread closes the watchdog once a slot outruns the first Timings
 * value; work that ends while closed is reported through on_slow_work and reopens the watchdog,
 * while work still running after its grace is passed to on_meltdown. Hooks record into a shared
 * Recorder that tests read under its mutex. Dead-letter tests cover loading "# dl:" entries from a
 * config file and the meltdown that appends the stuck path to that file and ends the process, run
 * in child processes.
 */
#include "traversal/watchdog.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "traversal/watchdog_services.hpp"

namespace {

using namespace std::chrono_literals;
using quendrel::traversal::Hooks;
using quendrel::traversal::load_dead_letter_list;
using quendrel::traversal::start_watchdog_services;
using quendrel::traversal::Timings;
using quendrel::traversal::Watchdog;
using TempTree = test_support::TempDir;

// Shared between the hooks, which the monitor thread calls, and the test thread, so every access
// takes the mutex.
struct Recorder {
  std::mutex mutex;
  std::vector<std::vector<std::pair<std::uint64_t, std::string>>> meltdowns;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> slow;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return meltdowns.size();
  }
};

// The watchdog takes its hooks by value, so they hold the Recorder through a shared pointer that
// the test keeps.
class RecordingHooks final : public Hooks<std::uint64_t, std::string> {
 public:
  explicit RecordingHooks(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
  void on_meltdown(std::vector<std::pair<std::uint64_t, std::string>> in_flight) override {
    std::lock_guard lock(r_->mutex);
    r_->meltdowns.push_back(std::move(in_flight));
  }
  void on_slow_work(const std::uint64_t&, const std::string& event, std::chrono::milliseconds took) override {
    std::lock_guard lock(r_->mutex);
    r_->slow.emplace_back(event, took);
  }

 private:
  std::shared_ptr<Recorder> r_;
};

using TestWatchdog = Watchdog<std::uint64_t, std::string, RecordingHooks>;
// The monitor closes after 100 ms of overdue work; per the churn test, the second value sets how
// often it looks.
constexpr Timings kShort{100ms, 10ms};

// Polls every 2 ms until the deadline and checks once more after it, so a condition met at the
// last moment still counts.
template <class Pred> bool wait_for(Pred pred, std::chrono::milliseconds limit = 3000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return pred();
}

// A slot overdue past its timeout first closes the watchdog, then after a grace period still busy
// the meltdown lists that slot's in-flight work.
TEST(Watchdog, StuckWorkClosesThenMeltsDownWithTheSlotsInFlight) {
  auto rec = std::make_shared<Recorder>();
  auto dog = TestWatchdog::start(RecordingHooks(rec), 0, kShort);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(dog->on_work_start(0, "first"));
  // A second start on the same executor replaces "first", so only "stuck" is in flight.
  EXPECT_FALSE(dog->on_work_start(0, "stuck"));  // replaces the slot
  ASSERT_TRUE(wait_for([&] { return !dog->is_accepting(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
  EXPECT_EQ(rec->count(), 0u) << "the grace period comes first";
  // While closed, new work is refused, which on_work_start reports by returning true.
  EXPECT_TRUE(dog->on_work_start(0, "refused"));
  ASSERT_TRUE(wait_for([&] { return rec->count() == 1; }));
  std::lock_guard lock(rec->mutex);
  EXPECT_THAT(rec->meltdowns[0], ::testing::ElementsAre(std::pair<std::uint64_t, std::string>(0, "stuck")));
}

// Finishing the overdue work during the grace reopens the watchdog at once and reports the time it
// took as slow work, with no meltdown.
TEST(Watchdog, WorkFinishedDuringTheGracePeriodIsReportedAndWorkIsAcceptedAgain) {
  auto rec = std::make_shared<Recorder>();
  auto dog = TestWatchdog::start(RecordingHooks(rec), 0, kShort);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(dog->on_work_start(0, "slow"));
  ASSERT_TRUE(wait_for([&] { return !dog->is_accepting(); }));
  // The finish is what reopens the watchdog, without waiting for the monitor.
  dog->on_work_finish(0);
  const auto took = std::chrono::steady_clock::now() - started;
  // Open again at once, before the monitor looks, so the next path is taken.
  EXPECT_TRUE(dog->is_accepting());
  EXPECT_FALSE(dog->on_work_start(0, "later"));
  dog->on_work_finish(0);
  // Long enough to outlast timeout and grace, proving no meltdown follows the reopening.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(rec->count(), 0u);
  std::lock_guard lock(rec->mutex);
  ASSERT_EQ(rec->slow.size(), 1u);
  EXPECT_EQ(rec->slow[0].first, "slow");
  // Durations are whole milliseconds, so the upper bound allows one extra.
  EXPECT_GT(rec->slow[0].second, 100ms);
  EXPECT_LE(rec->slow[0].second, took + 1ms);  // whole milliseconds at both ends
}

// Grace is per slot: only a slot whose own grace ran out is named, not one that is merely overdue.
TEST(Watchdog, MeltdownNamesOnlySlotsThatOutlivedTheirGrace) {
  auto rec = std::make_shared<Recorder>();
  // Longer limits than elsewhere: the margins below must survive a busy machine.
  auto dog = TestWatchdog::start(RecordingHooks(rec), 0, Timings{300ms, 10ms});
  // A slow file closes the watchdog, then ends in time: it is open again.
  EXPECT_FALSE(dog->on_work_start(0, "slow"));
  ASSERT_TRUE(wait_for([&] { return !dog->is_accepting(); }));
  // A different executor is refused too, since closing applies to all slots.
  EXPECT_TRUE(dog->on_work_start(1, "refused while closed"));
  dog->on_work_finish(0);
  ASSERT_TRUE(dog->is_accepting());
  // Executor 0 hangs; executor 1 takes work later, which is overdue too by
  // the time 0's grace runs out, but has had no grace of its own yet.
  EXPECT_FALSE(dog->on_work_start(0, "stuck"));
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(dog->on_work_start(1, "healthy"));
  EXPECT_FALSE(dog->on_work_start(2, "quick"));
  dog->on_work_finish(2);
  // The single slow report is from the first phase; "healthy" is never reported as slow.
  ASSERT_TRUE(wait_for([&] { return rec->count() == 1; }));
  std::lock_guard lock(rec->mutex);
  EXPECT_THAT(rec->meltdowns[0], ::testing::ElementsAre(std::pair<std::uint64_t, std::string>(0, "stuck")));
  ASSERT_EQ(rec->slow.size(), 1u);
  EXPECT_EQ(rec->slow[0].first, "slow");
}

// 30 ms of work against a 100 ms timeout, ten times over, never closes the watchdog.
TEST(Watchdog, WorkThatFinishesInTimeNeverCloses) {
  auto rec = std::make_shared<Recorder>();
  auto dog = TestWatchdog::start(RecordingHooks(rec), 0, kShort);
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(dog->on_work_start(0, "quick"));
    std::this_thread::sleep_for(30ms);
    dog->on_work_finish(0);
  }
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(dog->is_accepting());
  EXPECT_EQ(rec->count(), 0u);
}

// Other executors starting and finishing around an overdue executor 0 must neither be named nor
// keep the watchdog shut once 0 finishes.
TEST(Watchdog, ExecutorsChurningBesideAnOverdueOneAreNeitherBlamedNorLeftShut) {
  auto rec = std::make_shared<Recorder>();
  // The monitor looks often while three executors take and end quick work
  // on their own slots, and executor 0 three times outlasts the timeout but
  // not its grace.
  auto dog = TestWatchdog::start(RecordingHooks(rec), 0, Timings{100ms, 1ms});
  std::atomic<bool> done{false};
  std::atomic<int> taken{0};
  std::vector<std::thread> churners;
  // Three churners on slots 1 to 3; only slot 2 finishes each time, slots 1 and 3 keep replacing
  // their own work until the end.
  for (std::uint64_t id = 1; id < 4; ++id) {
    churners.emplace_back([&, id] {
      const std::string event = "quick " + std::to_string(id);
      while (!done.load()) {
        // Refused only while executor 0 is overdue.
        if (!dog->on_work_start(id, event)) ++taken;
        if (id % 2 == 0) dog->on_work_finish(id);  // the others replace their work
      }
      // Clears the slot so no leftover work is left in flight after the loop.
      dog->on_work_finish(id);
    });
  }
  // Executor 0 retries until accepted, since the watchdog may still be closed from the previous
  // round.
  for (int i = 0; i < 3; ++i) {
    while (dog->on_work_start(0, "slow " + std::to_string(i))) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(wait_for([&] { return !dog->is_accepting(); })) << i;
    dog->on_work_finish(0);
    EXPECT_TRUE(dog->is_accepting()) << i;
  }
  done = true;
  for (auto& t : churners) t.join();
  // Shows the churners were accepted many times, not shut out for good.
  EXPECT_GT(taken.load(), 1000);
  EXPECT_TRUE(dog->is_accepting());
  EXPECT_FALSE(dog->on_work_start(1, "after"));
  std::lock_guard lock(rec->mutex);
  EXPECT_TRUE(rec->meltdowns.empty());
  // Each of the three overdue runs of executor 0 is reported once, in order.
  ASSERT_EQ(rec->slow.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rec->slow[static_cast<std::size_t>(i)].first, "slow " + std::to_string(i));
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file.
void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Entries are the pieces after each line feed followed by "# dl:", kept byte for byte; text before
// the first such marker, including a marker at the very start, is never an entry, a trailing line
// feed stays with the last entry and an empty piece is an entry too.
TEST(DeadLetters, LoadedFromEveryPieceAfterTheMarkerVerbatim) {
  TempTree t;
  struct Case {
    const char* content;
    std::vector<std::string> listed;
  } cases[] = {
      {"roots: [/]\n", {}},
      {"# dl:/starts/with/marker\nroots: [/]", {}},
      {"roots: [/]\n# dl:/a/b.bin", {"/a/b.bin"}},
      {"roots: [/]\n# dl:/a/b.bin\n", {"/a/b.bin\n"}},
      {"roots: [/]\n# dl:C:\\data\\big.bin\n# dl:/x y", {"C:\\data\\big.bin", "/x y"}},
      {"\n# dl:\n# dl:/z", {"", "/z"}},
  };
  for (const auto& c : cases) {
    const std::string path = t.path("scanner.config.yaml");
    write_file(path, c.content);
    auto manager = load_dead_letter_list(path);
    ASSERT_TRUE(manager.has_value()) << c.content;
    EXPECT_THAT((*manager)->dead_listed(), ::testing::UnorderedElementsAreArray(c.listed)) << c.content;
  }
  // An editor's final line feed ends up inside the entry, so lookups must match it exactly.
  write_file(t.path("c.yaml"), "k: v\n# dl:/a/b.bin\n");
  auto manager = load_dead_letter_list(t.path("c.yaml"));
  ASSERT_TRUE(manager.has_value());
  // The line feed an editor adds belongs to the entry, so the bare path no
  // longer matches.
  EXPECT_FALSE((*manager)->is_dead_listed("/a/b.bin"));
  EXPECT_TRUE((*manager)->is_dead_listed("/a/b.bin\n"));

  // A missing config file gives an empty list instead of an error and still remembers its path.
  auto missing = load_dead_letter_list(t.path("absent.config.ron"));
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE((*missing)->dead_listed().empty());
  EXPECT_EQ((*missing)->config_file_path(), t.path("absent.config.ron"));
}

// Non-UTF-8 content and a directory in place of the file are both load errors, with the IO cause
// in the text form.
TEST(DeadLetters, UnreadableOrNonUtf8FileIsAnError) {
  TempTree t;
  // The 0xff byte makes the file invalid UTF-8.
  write_file(t.path("bad.yaml"), "k: \xff\n");
  auto bad = load_dead_letter_list(t.path("bad.yaml"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text_form(),
            "DeadLetterError { message: \"Can't load the dead-letter list:\", cause: Custom { kind: InvalidData, "
            "error: \"stream did not contain valid UTF-8\" } }");

  // The scratch root is a directory, so reading it fails with EISDIR.
  auto dir = start_watchdog_services(t.root());
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().text_form(),
            "DeadLetterError { message: \"Can't load the dead-letter list:\", cause: Os { code: 21, kind: "
            "IsADirectory, message: \"Is a directory\" } }");
}

// The meltdown ends the process, so it runs in a child; the scratch
// directory is handed to the child through the environment.
std::string shared_scratch_dir() {
  // The helper keys the directory on this environment variable, so the child of a death test can
  // find the same directory.
  return test_support::shared_scratch_dir("QUENDREL_WATCHDOG_SCRATCH", "quendrel-watchdog");
}

// Runs in the death-test child: exit codes 3, 4 and 5 mark setup failure, refused work and a
// watchdog that never fired, so only the meltdown can give the expected 17.
void hang_on(const std::string& config_path, const std::string& path) {
  auto services = start_watchdog_services(config_path, kShort);
  if (!services) std::_Exit(3);
  if (services->watchdog->on_work_start(0, path)) std::_Exit(4);
  // Far longer than timeout and grace, so the meltdown ends the process first.
  std::this_thread::sleep_for(20s);
  std::_Exit(5);
}

TEST(WatchdogMeltdown, AppendsTheDeadLetterLineAndExits17) {
  // The threadsafe style re-executes the test binary for the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = shared_scratch_dir();
  const std::string config = dir + "/scanner.config.yaml";
  write_file(config, "roots: [/]\n");
  // In the message each backslash of the path is shown doubled, and the pattern doubles it again
  // as a regex.
  EXPECT_EXIT(hang_on(config, "C:\\data\\big.bin"), ::testing::ExitedWithCode(17),
              R"(## watchdog kicked in after failing to scan files \["C:\\\\data\\\\big\.bin"\])");
  // The meltdown appends a line feed, the marker and the raw path, with no final line feed.
  EXPECT_EQ(read_file(config), "roots: [/]\n\n# dl:C:\\data\\big.bin");
  // The next run skips exactly that path.
  auto manager = load_dead_letter_list(config);
  ASSERT_TRUE(manager.has_value());
  EXPECT_TRUE((*manager)->is_dead_listed("C:\\data\\big.bin"));
  ::unlink(config.c_str());
  ::rmdir(dir.c_str());
  ::unsetenv("QUENDREL_WATCHDOG_SCRATCH");
}

// Even when the config file cannot be appended to, the process reports the error and exits with
// the same code.
TEST(WatchdogMeltdown, AppendFailureIsReportedAndStillExits17) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(hang_on("/nonexistent-quendrel-dir/scanner.config.yaml", "/x"), ::testing::ExitedWithCode(17),
              "## Error appending the dead-letter list information to the configuration file after a watchdog "
              "meltdown: No such file or directory \\(os error 2\\)");
}

}  // namespace
