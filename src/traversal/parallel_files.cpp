#include "traversal/parallel_files.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/io_error.hpp"

namespace quendrel::traversal {

namespace {

using engine::ByteChunk;
using engine::ContentReader;
using engine::FileTime;
using traversal::DeadLetterManager;
using traversal::ScanWatchdog;

// One admitted file, from its admission until its items are made.
struct FileInFlight {
  std::uint64_t seq = 0;
  std::uint64_t worker = 0;
  // The path's bytes, as the watchdog knows the file.
  std::string path;
  // The worker's watchdog slot holds this file.
  bool watched = false;
};

// What a worker takes from the walker: a file to examine, a walker failure,
// or a failure of the taking itself. Each has its sequence number.
struct Job {
  std::uint64_t seq = 0;
  std::optional<traversal::PathItem> path;
  std::exception_ptr failure;
};

// The made items of one sequence number, or what went wrong making them.
struct Done {
  std::vector<ScanItem> items;
  std::exception_ptr failure;
};

class ParallelFiles final : public ScanItemStream {
 public:
  ParallelFiles(traversal::PathStreamPtr paths, std::shared_ptr<ScanWatchdog> watchdog,
                std::shared_ptr<DeadLetterManager> dead_letters, traversal::ContentReaderFactory factory,
                FileItemsMaker file_items, WalkFailureItem walk_failure, Limits limits)
      : paths_(std::move(paths)),
        watchdog_(std::move(watchdog)),
        dead_letters_(std::move(dead_letters)),
        factory_(std::move(factory)),
        file_items_(std::move(file_items)),
        walk_failure_(std::move(walk_failure)),
        limits_(limits) {
    if (limits_.workers == 0) limits_.workers = 1;
    if (limits_.files_with_items < limits_.workers) limits_.files_with_items = limits_.workers;
    if (limits_.files_ahead < limits_.files_with_items) limits_.files_ahead = limits_.files_with_items;
  }
  ParallelFiles(const ParallelFiles&) = delete;
  ParallelFiles& operator=(const ParallelFiles&) = delete;

  ~ParallelFiles() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    budget_.notify_all();
    for (auto& t : threads_) t.join();
  }

  std::optional<ScanItem> next() override {
    if (threads_.empty()) start();
    for (;;) {
      if (pos_ < current_.size()) return std::move(current_[pos_++]);
      current_.clear();
      pos_ = 0;
      Done done;
      {
        std::unique_lock lock(mutex_);
        consumer_waiting_ = true;
        ready_.wait(lock, [this] { return done_.contains(delivered_) || (ended_ && delivered_ == taken_); });
        consumer_waiting_ = false;
        auto it = done_.find(delivered_);
        if (it == done_.end()) return std::nullopt;
        done = std::move(it->second);
        done_.erase(it);
        ++delivered_;
        if (!done.items.empty() || done.failure) --with_items_;
        pass_empty_files();
      }
      room_.notify_one();
      if (done.failure) std::rethrow_exception(done.failure);
      current_ = std::move(done.items);
    }
  }

  // Waits until the file may hold `bytes` more of content, then counts
  // them; false when the stream is being destroyed. While it waits, the
  // file is not working, so it leaves the watchdog slot.
  bool reserve_content(FileInFlight& file, std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    auto may_read = [&] {
      return stopping_ || held_ + bytes <= limits_.content_bytes || file.seq == *in_flight_.begin();
    };
    if (!may_read()) {
      const bool was_watched = file.watched;
      if (was_watched) watchdog_->on_work_finish(file.worker);
      ++budget_waiters_;
      budget_.wait(lock, may_read);
      --budget_waiters_;
      if (was_watched) file.watched = !watchdog_->on_work_start(file.worker, file.path);
    }
    if (stopping_) return false;
    held_ += bytes;
    return true;
  }

  void recount_content(std::uint64_t before, std::uint64_t after) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      held_ = held_ - before + after;
      wake = after < before && budget_waiters_ != 0;
    }
    if (wake) budget_.notify_all();
  }

 private:
  void start() {
    threads_.reserve(limits_.workers);
    for (std::uint64_t w = 0; w < limits_.workers; ++w) {
      try {
        threads_.emplace_back([this, w] { work(w); });
      } catch (const std::system_error&) {
        // Fewer workers still give the same items; none give nothing.
        if (threads_.empty()) throw;
        break;
      }
    }
  }

  void work(std::uint64_t worker) {
    for (;;) {
      std::optional<Job> job = take(worker);
      if (!job) return;
      Done done;
      done.failure = job->failure;
      if (!done.failure) {
        try {
          if (*job->path) {
            done.items = run_file(worker, job->seq, std::move(**job->path));
          } else {
            done.items.push_back(walk_failure_(std::move(job->path->error())));
          }
        } catch (...) {
          done.failure = std::current_exception();
        }
      }
      finish(job->seq, std::move(done));
    }
  }

  // The next path to examine, or walker failure, numbered in walk order;
  // nothing once the walk has ended, the watchdog has closed or the stream
  // is being destroyed. The walker and the watchdog's admission are asked
  // under one lock, so that the numbers follow the walk and no path is
  // taken after the watchdog has refused one.
  std::optional<Job> take(std::uint64_t worker) {
    std::lock_guard pull(pull_mutex_);
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [this] {
        return stopping_ || ended_ ||
               (taken_ - delivered_ < limits_.files_ahead &&
                with_items_ + in_flight_.size() < limits_.files_with_items);
      });
      if (stopping_ || ended_) return std::nullopt;
    }
    Job job;
    bool walk_failed = false;
    try {
      for (;;) {
        auto item = paths_->next();
        if (!item) {
          end_of_paths();
          return std::nullopt;
        }
        if (*item) {
          if (!admitted(worker, **item)) return std::nullopt;
          // A dead-listed path is never examined, and never blamed later.
          if (dead_letters_->is_dead_listed(**item)) {
            watchdog_->on_work_finish(worker);
            continue;
          }
        }
        job.path = std::move(item);
        break;
      }
    } catch (...) {
      job.failure = std::current_exception();
      walk_failed = true;
    }
    {
      std::lock_guard lock(mutex_);
      job.seq = taken_++;
      if (job.path && *job.path) in_flight_.insert(job.seq);
      // The failure is numbered before the walk is seen to end: otherwise
      // the consumer could find every number delivered and end the stream
      // without it.
      if (walk_failed) ended_ = true;
    }
    if (walk_failed) {
      room_.notify_all();
      ready_.notify_one();
    }
    return job;
  }

  // Puts `path` in the worker's watchdog slot. While another worker's file
  // is overdue the watchdog takes no work: the path waits until that file
  // ends (or the watchdog ends the process), so nothing of the walk is
  // lost. False when the stream is being destroyed meanwhile.
  bool admitted(std::uint64_t worker, const std::string& path) {
    while (watchdog_->on_work_start(worker, path)) {
      std::unique_lock lock(mutex_);
      if (room_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopping_; })) return false;
    }
    return true;
  }

  void end_of_paths() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    room_.notify_all();
    ready_.notify_one();
  }

  std::vector<ScanItem> run_file(std::uint64_t worker, std::uint64_t seq, std::string path);

  void finish(std::uint64_t seq, Done done) {
    bool wake_budget = false;
    bool wake_consumer = false;
    {
      std::lock_guard lock(mutex_);
      if (!done.items.empty() || done.failure) ++with_items_;
      done_.emplace(seq, std::move(done));
      in_flight_.erase(seq);
      pass_empty_files();
      // The oldest file in flight may have changed: a read waiting for the
      // budget may go on now.
      wake_budget = budget_waiters_ != 0;
      wake_consumer = consumer_waiting_ && (done_.contains(delivered_) || (ended_ && delivered_ == taken_));
    }
    if (wake_budget) budget_.notify_all();
    if (wake_consumer) ready_.notify_one();
    // This worker takes its next path itself; others may be waiting for
    // the room the passed files made.
    room_.notify_one();
  }

  // Files that gave no item need not wait for the consumer: the delivery
  // point moves past them at once, so that only files with items hold
  // run-ahead room and wake the consumer. Called with the lock held.
  void pass_empty_files() {
    for (auto it = done_.find(delivered_); it != done_.end() && it->second.items.empty() && !it->second.failure;
         it = done_.find(delivered_)) {
      done_.erase(it);
      ++delivered_;
    }
  }

  traversal::PathStreamPtr paths_;
  std::shared_ptr<ScanWatchdog> watchdog_;
  std::shared_ptr<DeadLetterManager> dead_letters_;
  traversal::ContentReaderFactory factory_;
  FileItemsMaker file_items_;
  WalkFailureItem walk_failure_;
  Limits limits_;

  std::mutex pull_mutex_;
  std::mutex mutex_;
  std::condition_variable room_;    // run-ahead room for the workers
  std::condition_variable budget_;  // content budget for reads in flight
  std::condition_variable ready_;   // the consumer's next number is done
  std::uint64_t taken_ = 0;
  std::uint64_t delivered_ = 0;
  std::map<std::uint64_t, Done> done_;
  std::set<std::uint64_t> in_flight_;
  // Finished files in `done_` with items (or a failure) to hand over.
  std::size_t with_items_ = 0;
  std::uint64_t held_ = 0;
  std::size_t budget_waiters_ = 0;
  bool consumer_waiting_ = false;
  bool ended_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;

  // The consumer's own: the items of the file being delivered.
  std::vector<ScanItem> current_;
  std::size_t pos_ = 0;
};

// A file's content reader whose whole-file read first asks the pool for
// room in the content budget. The bytes stay counted until the reader, and
// with it the file's buffer, is gone.
class BudgetedReader final : public ContentReader {
 public:
  BudgetedReader(std::unique_ptr<ContentReader> inner, ParallelFiles& pool, FileInFlight& file)
      : inner_(std::move(inner)), pool_(pool), file_(file) {}
  BudgetedReader(const BudgetedReader&) = delete;
  BudgetedReader& operator=(const BudgetedReader&) = delete;
  ~BudgetedReader() override {
    inner_.reset();
    if (held_ != 0) pool_.recount_content(held_, 0);
  }

  common::Result<ByteChunk, common::IoError> read() override {
    if (read_) return inner_->read();
    // The size is what the read will most likely bring; the count is set
    // right once the buffer is there.
    auto size = inner_->size();
    const std::uint64_t expected = size && *size ? **size : 0;
    if (!pool_.reserve_content(file_, expected)) {
      return std::unexpected(common::IoError::custom(common::IoErrorKind::Interrupted, "scan stopped"));
    }
    auto chunk = inner_->read();
    const std::uint64_t got = chunk && *chunk ? (*chunk)->size() : 0;
    pool_.recount_content(expected, got);
    held_ = got;
    read_ = chunk.has_value();
    return chunk;
  }
  common::Result<common::Bytes, common::IoError> read_prefix(std::size_t n) override { return inner_->read_prefix(n); }
  common::Result<std::optional<std::uint64_t>, common::IoError> size() override { return inner_->size(); }
  common::Result<model::Permissions, common::IoError> permissions() override { return inner_->permissions(); }
  common::Result<FileTime, common::IoError> modification_date_time() override {
    return inner_->modification_date_time();
  }
  bool read_failed() const override { return inner_->read_failed(); }

 private:
  std::unique_ptr<ContentReader> inner_;
  ParallelFiles& pool_;
  FileInFlight& file_;
  std::uint64_t held_ = 0;
  bool read_ = false;
};

// The worker's watchdog slot holds the file from its admission until the
// file's first item is made, or until the file ends if it makes none: the
// slot then shows exactly the files being worked on. (A file that made no
// item is not left in the slot while the walker looks for the next path, so
// a slow walk is never blamed on it, and the sink's pace is never blamed on
// any file, since items wait for the sink outside the slots.)
std::vector<ScanItem> ParallelFiles::run_file(std::uint64_t worker, std::uint64_t seq, std::string path) {
  FileInFlight file{seq, worker, path, true};
  std::vector<ScanItem> items;
  {
    std::unique_ptr<ContentReader> reader = factory_(path);
    if (reader != nullptr) reader = std::make_unique<BudgetedReader>(std::move(reader), *this, file);
    ScanItemStreamPtr stream = file_items_(std::move(path), std::move(reader));
    while (auto item = stream->next()) {
      if (file.watched) {
        watchdog_->on_work_finish(worker);
        file.watched = false;
      }
      items.push_back(std::move(*item));
    }
    // The reader, the per-file context and the file's buffer go here,
    // before the items are handed over.
  }
  if (file.watched) watchdog_->on_work_finish(worker);
  return items;
}

}  // namespace

ScanItemStreamPtr parallel_file_items(traversal::PathStreamPtr paths, std::shared_ptr<ScanWatchdog> watchdog,
                                      std::shared_ptr<DeadLetterManager> dead_letters,
                                      traversal::ContentReaderFactory reader_factory, FileItemsMaker file_items,
                                      WalkFailureItem walk_failure, Limits limits) {
  return std::make_unique<ParallelFiles>(std::move(paths), std::move(watchdog), std::move(dead_letters),
                                         std::move(reader_factory), std::move(file_items), std::move(walk_failure),
                                         limits);
}

}  // namespace quendrel::traversal
