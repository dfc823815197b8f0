#include "traversal/local_fs_pipeline.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/io_error.hpp"
#include "common/render.hpp"
#include "common/utf8.hpp"
#include "model/finding.hpp"
#include "platform/fd.hpp"
#include "traversal/parallel_files.hpp"
#include "traversal/watchdog_services.hpp"

namespace quendrel::traversal {

namespace {

using engine::ContentReader;
using engine::ContentReaderError;
using engine::Error;
using engine::FileContext;
using engine::MatchAndExtract;
using model::CryptographicNetworkMetadata;
using model::FilesystemScannedObject;
using model::NetworkLogScannedObject;
using model::OnPremAgentScannedObject;
using traversal::DeadLetterManager;
using traversal::ScanWatchdog;

// The pipeline is the watchdog's only executor.
constexpr std::uint64_t kExecutor = 0;

// The progress line is best effort: a terminal that cannot be written must
// not stop the scan.
void write_fully(int fd, std::string_view data) { (void)platform::write_all(fd, data); }

// The items of one file: each extractor in order, each finding's objects in
// record order, each object completed with the file's information.
class FileItems final : public ScanItemStream {
 public:
  FileItems(const std::vector<const MatchAndExtract*>& extractors, std::string path,
            std::unique_ptr<ContentReader> reader, ScanMetrics& metrics)
      : extractors_(extractors), path_(std::move(path)), reader_(std::move(reader)), metrics_(metrics) {}

  const std::string& path() const { return path_; }

  std::optional<ScanItem> next() override {
    for (;;) {
      if (auto object = next_object()) {
        ScanItem item = with_file_info(std::move(*object));
        if (!item) metrics_.inc_extraction_errors_count();
        return item;
      }
      // The extractor's next part; a network log gives one per record, read
      // only as the sink asks for it.
      if (parts_ != nullptr) {
        auto part = parts_->next();
        if (!part) {
          parts_.reset();
          continue;
        }
        if (!*part) {
          metrics_.inc_extraction_errors_count();
          return ScanItem(std::unexpected(std::move(part->error())));
        }
        finding_ = std::move(**part);
        next_record_ = 0;
        continue;
      }
      if (reader_ == nullptr || next_extractor_ >= extractors_.size()) {
        // A file that is there but could not be read leaves no item; the
        // count is its only trace. Counted once, whichever pipeline pulls.
        if (!ended_ && reader_ != nullptr && reader_->read_failed()) metrics_.inc_inspection_errors_count();
        ended_ = true;
        return std::nullopt;
      }
      const MatchAndExtract& extractor = *extractors_[next_extractor_++];
      if (!extractor.matches(path_, *reader_, context_)) continue;
      metrics_.inc_inspected_entries_count();
      parts_ = extractor.extract_stream(path_, *reader_, context_);
    }
  }

 private:
  // The path as text, made at the first item or error that shows it: most
  // files show none.
  const std::string& path_text() {
    if (!path_text_) path_text_ = common::lossy_utf8(path_);
    return *path_text_;
  }

  // The next object of the current finding, counted as it is made.
  std::optional<OnPremAgentScannedObject> next_object() {
    if (finding_ == nullptr) return std::nullopt;
    if (auto* file = finding_->as_file_metadata()) {
      metrics_.inc_extracted_metadata_count();
      OnPremAgentScannedObject object{FilesystemScannedObject{blank_info(), std::move(*file)}};
      finding_.reset();
      return object;
    }
    if (auto* network = finding_->as_network_metadata()) {
      if (next_record_ == 0 && network->zeek.size() == 1) {
        // A streamed log's part: its one record goes over whole.
        metrics_.inc_extracted_metadata_count();
        OnPremAgentScannedObject object{NetworkLogScannedObject{blank_info(), std::move(*network)}};
        finding_.reset();
        return object;
      }
      if (next_record_ < network->zeek.size()) {
        metrics_.inc_extracted_metadata_count();
        CryptographicNetworkMetadata one;
        one.zeek.push_back(std::move(network->zeek[next_record_++]));
        return OnPremAgentScannedObject{NetworkLogScannedObject{blank_info(), std::move(one)}};
      }
    }
    finding_.reset();
    return std::nullopt;
  }

  model::FileInfo blank_info() {
    model::FileInfo info;
    info.file_path = path_text();
    return info;
  }

  static model::FileInfo& info_of(OnPremAgentScannedObject& object) {
    return std::visit([](auto& o) -> model::FileInfo& { return o.file_info; }, object.object);
  }

  Error reader_error(std::string_view what, common::IoError cause) {
    std::string message = "`perform_local_fs_scan()`: Error reading file ";
    common::append_text_string(message, path_text());
    message += ' ';
    message.append(what);
    return ContentReaderError{std::move(message), std::move(cause)};
  }

  ScanItem with_file_info(OnPremAgentScannedObject object) {
    model::FileInfo& info = info_of(object);
    auto size = reader_->size();
    if (!size) return std::unexpected(reader_error("size", std::move(size.error())));
    info.file_size = *size;
    auto permissions = reader_->permissions();
    if (!permissions) return std::unexpected(reader_error("permissions", std::move(permissions.error())));
    info.file_permissions = std::move(*permissions);
    auto modified = reader_->modification_date_time();
    if (!modified) return std::unexpected(reader_error("modification date", std::move(modified.error())));
    info.modification_unix_millis = engine::to_unix_millis(*modified);
    // Moved in: the object holds every record's texts.
    return ScanItem(std::move(object));
  }

  const std::vector<const MatchAndExtract*>& extractors_;
  std::string path_;
  std::optional<std::string> path_text_;
  std::unique_ptr<ContentReader> reader_;
  FileContext context_;
  ScanMetrics& metrics_;
  std::size_t next_extractor_ = 0;
  engine::ExtractStreamPtr parts_;
  engine::Finding finding_;
  std::size_t next_record_ = 0;
  bool ended_ = false;
};

class PipelineStream final : public ScanItemStream {
 public:
  PipelineStream(std::vector<const MatchAndExtract*> extractors, traversal::PathStreamPtr paths,
                 std::shared_ptr<ScanMetrics> metrics, std::shared_ptr<ScanWatchdog> watchdog,
                 std::shared_ptr<DeadLetterManager> dead_letters, ContentReaderFactory factory)
      : extractors_(std::move(extractors)),
        paths_(std::move(paths)),
        metrics_(std::move(metrics)),
        watchdog_(std::move(watchdog)),
        dead_letters_(std::move(dead_letters)),
        factory_(std::move(factory)) {}

  std::optional<ScanItem> next() override {
    for (;;) {
      if (file_) {
        // The file's slot was emptied when its last item went to the sink:
        // the time the sink took is not the file's, the time to its next
        // item is.
        if (!watched_) watch(file_->path());
        if (auto item = file_->next()) return delivered(std::move(*item));
        // The file's reader and context go before the next path is asked for.
        file_.reset();
        // Its work is over even if it yielded nothing: the time the walker
        // takes for the next path is not the file's.
        watchdog_->on_work_finish(kExecutor);
      }
      if (ended_) return std::nullopt;
      auto path = paths_->next();
      if (!path) {
        ended_ = true;
        // Nothing is in flight any more; a file that yielded nothing must not
        // be blamed for the time the sink takes to finish.
        watchdog_->on_work_finish(kExecutor);
        return std::nullopt;
      }
      if (!*path) {
        return delivered(std::unexpected(Error(engine::DalError{
            "`perform_local_fs_scan()`: DAL error while scanning filesystem", common::AnyError::of(path->error())})));
      }
      // The watchdog and the dead-letter list see the path's exact bytes, so
      // an entry names that file and no other.
      if (watchdog_->on_work_start(kExecutor, **path)) {
        ended_ = true;
        return std::nullopt;
      }
      if (dead_letters_->is_dead_listed(**path)) {
        watchdog_->on_work_finish(kExecutor);
        continue;
      }
      auto reader = factory_(**path);
      file_ = std::make_unique<FileItems>(extractors_, std::move(**path), std::move(reader), *metrics_);
      watched_ = true;
    }
  }

 private:
  ScanItem delivered(ScanItem item) {
    watchdog_->on_work_finish(kExecutor);
    watched_ = false;
    return item;
  }

  // Back into the slot for the file's next item. Only this file can hold
  // the watchdog's one slot, and it has left it, so the watchdog takes work
  // again at once; should it not, the file waits rather than go on
  // unwatched.
  void watch(const std::string& path) {
    while (watchdog_->on_work_start(kExecutor, path)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    watched_ = true;
  }

  std::vector<const MatchAndExtract*> extractors_;
  traversal::PathStreamPtr paths_;
  std::shared_ptr<ScanMetrics> metrics_;
  std::shared_ptr<ScanWatchdog> watchdog_;
  std::shared_ptr<DeadLetterManager> dead_letters_;
  ContentReaderFactory factory_;
  std::unique_ptr<FileItems> file_;
  // The current file holds the watchdog's slot.
  bool watched_ = false;
  bool ended_ = false;
};

// Refreshes the progress line on its own thread until stopped.
class ProgressReporter {
 public:
  ProgressReporter(std::chrono::steady_clock::time_point start, std::chrono::nanoseconds interval, int fd,
                   const traversal::FilesystemTraversalMetrics& walk, std::shared_ptr<ScanMetrics> scan)
      : start_(start), interval_(interval), fd_(fd), walk_(walk), scan_(std::move(scan)) {
    thread_ = std::thread([this] { run(); });
  }
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;
  ~ProgressReporter() { stop(false); }

  // Ends the reporter at once; with `clear`, it blanks its line first.
  void stop(bool clear) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      clear_ = clear;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    auto due = std::chrono::steady_clock::now() + interval_;
    for (;;) {
      if (wake_.wait_until(lock, due, [this] { return stopping_; })) {
        if (clear_) write_fully(fd_, progress_clearing_line());
        return;
      }
      due += interval_;
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      write_fully(fd_,
                  progress_line(walk_.get_traversed_entries_count(), seconds, scan_->get_extracted_metadata_count()));
    }
  }

  std::chrono::steady_clock::time_point start_;
  std::chrono::nanoseconds interval_;
  int fd_;
  const traversal::FilesystemTraversalMetrics& walk_;
  std::shared_ptr<ScanMetrics> scan_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool clear_ = false;
  std::thread thread_;
};

// The same files, items and counts as PipelineStream, from `workers`
// files examined at once.
ScanItemStreamPtr parallel_items(std::vector<const MatchAndExtract*> extractors, traversal::PathStreamPtr paths,
                                 std::shared_ptr<ScanMetrics> metrics, traversal::WatchdogServices services,
                                 const ContentReaderFactory& factory, std::size_t workers) {
  auto shared = std::make_shared<const std::vector<const MatchAndExtract*>>(std::move(extractors));
  auto file_items = [shared, metrics](std::string path, std::unique_ptr<ContentReader> reader) {
    return ScanItemStreamPtr(std::make_unique<FileItems>(*shared, std::move(path), std::move(reader), *metrics));
  };
  auto walk_failure = [](traversal::WalkerError e) {
    return ScanItem(std::unexpected(Error(
        engine::DalError{"`perform_local_fs_scan()`: DAL error while scanning filesystem", common::AnyError::of(e)})));
  };
  traversal::Limits limits;
  limits.workers = workers;
  limits.files_with_items = 2 * workers;
  return traversal::parallel_file_items(std::move(paths), std::move(services.watchdog),
                                        std::move(services.dead_letters), factory, std::move(file_items),
                                        std::move(walk_failure), limits);
}

}  // namespace

std::string progress_line(std::uint32_t traversed, double seconds, std::uint32_t extracted) {
  std::string line = "\rProgress: ";
  common::append_u64(line, traversed);
  line.append(" files @ ");
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(traversed) / seconds);
  line.append(rate);
  line.append("/s -- ");
  common::append_u64(line, extracted);
  line.append(" entries found...      \b\b\b\b\b");
  return line;
}

std::string progress_clearing_line() {
  std::string line = "\r";
  line.append(81, ' ');
  line.append("\r\n");
  return line;
}

common::Result<std::shared_ptr<ScanMetrics>, Error> perform_local_fs_scan(
    const std::vector<const MatchAndExtract*>& extractors, traversal::PathStreamPtr paths,
    const traversal::FilesystemTraversalMetrics& traversal_metrics, const ConsumeScannedMetadata& sink,
    model::HostInfo host_info, const std::string& config_file_path, const ContentReaderFactory& content_reader_factory,
    PipelineOptions options) {
  auto services = traversal::start_watchdog_services(config_file_path, options.watchdog);
  if (!services) return std::unexpected(std::move(services.error()));

  const auto start = std::chrono::steady_clock::now();
  auto metrics = std::make_shared<ScanMetrics>(&traversal_metrics);

  ScanItemStreamPtr items =
      options.workers > 1
          ? parallel_items(extractors, std::move(paths), metrics, std::move(*services), content_reader_factory,
                           options.workers)
          : std::make_unique<PipelineStream>(extractors, std::move(paths), metrics, std::move(services->watchdog),
                                             std::move(services->dead_letters), content_reader_factory);

  ProgressReporter reporter(start, options.progress_interval, options.progress_fd, traversal_metrics, metrics);
  auto consumed = sink(std::move(host_info), std::move(items));
  if (!consumed) {
    reporter.stop(false);
    return std::unexpected(Error(engine::SinkError{"`perform_local_fs_scan()`: Sink error while scanning filesystem",
                                                   std::move(consumed.error())}));
  }
  reporter.stop(true);
  return metrics;
}

}  // namespace quendrel::traversal
