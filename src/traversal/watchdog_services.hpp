#pragma once
// The watchdog as the scan uses it: one executor (the pipeline), the walked
// paths' bytes as events, and a meltdown that appends the stuck paths to the
// configuration file as dead-letter lines ("\n# dl:" + entry, the entry form
// of common/dead_letter_entry.hpp) and exits 17. The next run reads those
// lines back and skips exactly the paths they name.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "engine/contracts.hpp"
#include "traversal/watchdog.hpp"

namespace quendrel::traversal {

class DeadLetterManager {
 public:
  // `config_file_path` is the file's path as bytes, used for its I/O.
  DeadLetterManager(std::string config_file_path, std::unordered_set<std::string> dead_listed)
      : config_file_path_(std::move(config_file_path)), dead_listed_(std::move(dead_listed)) {}

  // `path` is compared byte for byte, as walked.
  bool is_dead_listed(std::string_view path) const {
    // Most runs list nothing: no copy of the path for them.
    return !dead_listed_.empty() && dead_listed_.find(std::string(path)) != dead_listed_.end();
  }
  const std::string& config_file_path() const { return config_file_path_; }
  const std::unordered_set<std::string>& dead_listed() const { return dead_listed_; }

 private:
  std::string config_file_path_;
  std::unordered_set<std::string> dead_listed_;
};

// The path named by every piece after each "\n# dl:" of the file; a missing
// file gives an empty list.
common::Result<std::shared_ptr<DeadLetterManager>, engine::Error> load_dead_letter_list(
    const std::string& config_file_path);

class WatchdogHooks final : public traversal::Hooks<std::uint64_t, std::string> {
 public:
  explicit WatchdogHooks(std::shared_ptr<DeadLetterManager> manager) : manager_(std::move(manager)) {}
  // Never returns.
  void on_meltdown(std::vector<std::pair<std::uint64_t, std::string>> in_flight) override;
  // One line on standard error naming the file and its time.
  void on_slow_work(const std::uint64_t& id, const std::string& path, std::chrono::milliseconds took) override;

 private:
  std::shared_ptr<DeadLetterManager> manager_;
};

using ScanWatchdog = traversal::Watchdog<std::uint64_t, std::string, WatchdogHooks>;
extern template class Watchdog<std::uint64_t, std::string, WatchdogHooks>;

struct WatchdogServices {
  std::shared_ptr<ScanWatchdog> watchdog;
  std::shared_ptr<DeadLetterManager> dead_letters;
};

common::Result<WatchdogServices, engine::Error> start_watchdog_services(const std::string& config_file_path,
                                                                        traversal::Timings timings = {});

}  // namespace quendrel::traversal
