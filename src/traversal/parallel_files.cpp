#include "traversal/parallel_files.hpp"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/io_error.hpp"
#include "platform/file_reader.hpp"

namespace quendrel::traversal {

namespace {

using engine::ByteChunk;
using engine::ContentReader;
using engine::FileTime;
using traversal::DeadLetterManager;
using traversal::ScanWatchdog;

constexpr std::uint64_t kNoBatch = std::numeric_limits<std::uint64_t>::max();
// A walk slower than this (a cold disk, a rate limit) hands out what it has
// rather than keep the workers waiting for a full batch.
constexpr auto kBatchWalkTime = std::chrono::milliseconds(10);

// One admitted file, from its admission until its items are made.
struct FileInFlight {
  std::uint64_t batch = 0;
  // The watchdog slot the file works in: its worker's, or the consumer's
  // once the consumer has taken the file over.
  std::uint64_t worker = 0;
  // The path's bytes, as the watchdog knows the file.
  std::string path;
  // The slot holds this file.
  bool watched = false;
};

// One walked entry: a path, with the type its listing gave (the reader
// needs it on the examining thread, not the walking one), or a walker
// failure.
struct Job {
  traversal::PathItem item;
  unsigned char type = DT_UNKNOWN;
};

// Consecutive entries of the walk, numbered in walk order.
struct Batch {
  std::uint64_t seq = 0;
  std::vector<Job> jobs;
  // The walk ended after these entries, or failed: that failure then comes
  // after them.
  bool walk_ended = false;
  std::exception_ptr walk_failure;
};

// A file with many items, handed to the consumer with its stream: the
// consumer makes the rest of its items on its own thread as it needs them,
// so they are never held, nor freed on another thread than made them.
struct LiveFile {
  std::unique_ptr<FileInFlight> file;
  ScanItemStreamPtr stream;
};

// What one file (or walker failure) gave: its items, or what went wrong
// making them, and for a file that streams, the rest of them.
struct FileResult {
  std::vector<ScanItem> items;
  std::exception_ptr failure;
  std::unique_ptr<LiveFile> rest;
};

// A batch's results, in walk order, of the entries that gave anything. A
// streaming file ends a part of its batch, so a batch comes in one part or
// several; only the last counts the batch's entries.
struct BatchResult {
  std::vector<FileResult> files;
  std::size_t entries = 0;
  bool last = true;
};

// Where a part stands in the delivery order: its batch, and its place
// among the batch's parts.
using PartKey = std::pair<std::uint64_t, std::uint64_t>;

// How one file's examination ended.
enum class Examined : std::uint8_t {
  Done,
  // Its items went out with a part of its own; the batch goes on in a new
  // part.
  Streamed,
  // The stream is being destroyed.
  Stopped,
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
    // The last slot is the consumer's.
    limits_.workers = std::clamp<std::size_t>(limits_.workers, 1, ScanWatchdog::kMaxExecutors - 1);
    limits_.files_ahead = std::max<std::size_t>(limits_.files_ahead, 1);
    limits_.batch_files = std::max<std::size_t>(limits_.batch_files, 1);
  }
  ParallelFiles(const ParallelFiles&) = delete;
  ParallelFiles& operator=(const ParallelFiles&) = delete;

  ~ParallelFiles() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      stop_requested_.store(true);
    }
    work_.notify_all();
    stop_.notify_all();
    room_.notify_all();
    budget_.notify_all();
    for (auto& t : threads_) t.join();
    // The files taken over hold readers that count in the budget: they go
    // while the counters are there.
    current_ = BatchResult{};
    done_.clear();
  }

  std::optional<ScanItem> next() override {
    if (threads_.empty()) start();
    for (;;) {
      if (file_ < current_.files.size()) {
        FileResult& f = current_.files[file_];
        if (pos_ < f.items.size()) return std::move(f.items[pos_++]);
        if (f.rest != nullptr) {
          if (auto item = pull(*f.rest)) return item;
          // Its reader, context and buffer go now.
          f.rest.reset();
        }
        const std::exception_ptr failure = std::move(f.failure);
        // The file's items are out: its storage goes now.
        f = FileResult{};
        ++file_;
        pos_ = 0;
        if (failure) std::rethrow_exception(failure);
        continue;
      }
      std::unique_lock lock(mutex_);
      if (holding_) passed(lock);
      consumer_waiting_ = true;
      ready_.wait(lock, [this] { return done_.contains(next_part()) || walk_over(); });
      consumer_waiting_ = false;
      auto it = done_.find(next_part());
      if (it == done_.end()) return std::nullopt;
      current_ = std::move(it->second);
      done_.erase(it);
      holding_ = true;
      file_ = 0;
      pos_ = 0;
    }
  }

  // Waits until the file may hold `bytes` more of content, then counts
  // them; false when the stream is being destroyed. While it waits, the
  // file is not working, so it leaves the watchdog slot, and it goes back
  // only once the watchdog takes work again.
  bool reserve_content(FileInFlight& file, std::uint64_t bytes) {
    if (try_reserve(file.batch, bytes)) return true;
    std::unique_lock lock(mutex_);
    const bool was_watched = file.watched;
    if (was_watched) watchdog_->on_work_finish(file.worker);
    ++budget_waiters_;
    budget_.wait(lock, [&] { return stopping_ || try_reserve(file.batch, bytes); });
    --budget_waiters_;
    if (stopping_) return false;
    lock.unlock();
    // Back into the slot the way a new file first enters it: never
    // unwatched, or a hang after the wait would go unnoticed.
    if (was_watched && !admitted(file.worker, file.path)) {
      file.watched = false;
      recount_content(bytes, 0);
      return false;
    }
    return true;
  }

  // One step, so that the file never counts twice, not even for an
  // instant in which a waiter could look. The difference wraps like the
  // counter does.
  void recount_content(std::uint64_t before, std::uint64_t after) {
    held_.fetch_add(after - before);
    if (after < before && budget_waiters_.load() != 0) wake(budget_);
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

  // Counts `bytes` as held when that stays within the budget, or when the
  // file is in the oldest batch in flight.
  bool try_reserve(std::uint64_t batch, std::uint64_t bytes) {
    std::uint64_t held = held_.load();
    for (;;) {
      if (held + bytes > limits_.content_bytes && batch != oldest_in_flight_.load()) return false;
      if (held_.compare_exchange_weak(held, held + bytes)) return true;
    }
  }

  // Notifies after passing through the lock, so that a thread between its
  // check and its wait cannot miss it.
  void wake(std::condition_variable& cv) {
    { std::lock_guard lock(mutex_); }
    cv.notify_all();
  }

  // The walk has ended and every batch of it has been delivered. Called
  // with the lock held.
  bool walk_over() const { return ended_ && !walking_ && delivered_ == next_seq_; }

  // The part the consumer needs next. Called with the lock held.
  PartKey next_part() const { return {delivered_, delivered_part_}; }

  // The next item of a file the consumer has taken over, made here. The
  // file is in the consumer's slot while it works towards the item, and out
  // of it while the sink has the item; a refused start waits, as a new file
  // would.
  std::optional<ScanItem> pull(LiveFile& live) {
    FileInFlight& file = *live.file;
    while (watchdog_->on_work_start(file.worker, file.path)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    file.watched = true;
    // Out of the slot again however the item's making ends, thrown or not.
    struct Leave {
      ScanWatchdog& watchdog;
      FileInFlight& file;
      ~Leave() {
        watchdog.on_work_finish(file.worker);
        file.watched = false;
      }
    } leave{*watchdog_, file};
    return live.stream->next();
  }

  // Room to walk on: how many more paths the next batch may hold. Called
  // with the lock held.
  std::size_t walk_room() const {
    const std::uint64_t ahead = walked_ - files_delivered_;
    if (ahead >= limits_.files_ahead) return 0;
    // 1, 2, 4, ... up to the full size.
    const std::size_t ramp = next_seq_ < 63 ? std::size_t{1} << next_seq_ : limits_.batch_files;
    return static_cast<std::size_t>(std::min<std::uint64_t>(
        {limits_.files_ahead - ahead, static_cast<std::uint64_t>(std::min(ramp, limits_.batch_files))}));
  }

  void work(std::uint64_t worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopping_) return;
      // Whoever finds the queue short refills it before taking from it, so
      // that it seldom runs dry and a worker seldom has to sleep.
      if (!walking_ && !ended_ && queued_.size() < limits_.workers && walk_room() != 0) {
        walk_ahead(lock);
        // The stream may have been destroyed while this worker walked.
        if (stopping_) return;
      }
      if (!queued_.empty()) {
        Batch batch = std::move(queued_.front());
        queued_.pop_front();
        lock.unlock();
        Examination exam;
        exam.seq = batch.seq;
        examine(worker, batch, exam);
        lock.lock();
        publish(exam, std::move(exam.result), lock);
        continue;
      }
      if (ended_) return;
      ++idle_;
      work_.wait(lock);
      --idle_;
    }
  }

  // Walks batches into the queue until it holds one for every worker, the
  // walk ends or the run-ahead bound holds it back, waking an idle worker
  // for each batch. The workers that find a batch waiting never sleep, so a
  // warm walk costs no wake-up per batch. Called with the lock held; the
  // walk itself runs without it.
  void walk_ahead(std::unique_lock<std::mutex>& lock) {
    walking_ = true;
    std::size_t room = 0;
    while (!stopping_ && !ended_ && queued_.size() < limits_.workers && (room = walk_room()) != 0) {
      lock.unlock();
      Batch batch = walk(room);
      lock.lock();
      if (batch.walk_ended) ended_ = true;
      if (batch.jobs.empty() && !batch.walk_failure) continue;
      batch.seq = next_seq_++;
      walked_ += batch.jobs.size();
      in_flight_.insert(batch.seq);
      oldest_in_flight_.store(*in_flight_.begin());
      queued_.push_back(std::move(batch));
      if (idle_ != 0 && !ended_) {
        lock.unlock();
        work_.notify_one();
        lock.lock();
      }
    }
    walking_ = false;
    if (!ended_) return;
    // The idle workers take what is queued, or end.
    const bool wake_consumer = consumer_waiting_ && walk_over();
    lock.unlock();
    work_.notify_all();
    if (wake_consumer) ready_.notify_one();
    lock.lock();
  }

  // Up to `room` entries of the walk. Only one worker walks at a time.
  Batch walk(std::size_t room) {
    Batch batch;
    batch.jobs.reserve(room);
    const auto began = std::chrono::steady_clock::now();
    try {
      while (batch.jobs.size() < room && !stop_requested_.load(std::memory_order_relaxed)) {
        auto item = paths_->next();
        if (!item) {
          batch.walk_ended = true;
          break;
        }
        // What the walker noted on this thread for the path it gave.
        const unsigned char type = *item ? platform::listed_type(**item) : static_cast<unsigned char>(DT_UNKNOWN);
        batch.jobs.push_back(Job{std::move(*item), type});
        if (std::chrono::steady_clock::now() - began > kBatchWalkTime) break;
      }
    } catch (...) {
      batch.walk_failure = std::current_exception();
      batch.walk_ended = true;
    }
    return batch;
  }

  // One batch on its way through a worker: the part being filled, and how
  // many parts went out before it.
  struct Examination {
    std::uint64_t seq = 0;
    std::uint64_t parts_out = 0;
    BatchResult result;
  };

  void examine(std::uint64_t worker, Batch& batch, Examination& exam) {
    exam.result.entries = batch.jobs.size();
    for (Job& job : batch.jobs) {
      // Most files give no item and so never reach a wait that would notice
      // the stop: without this, a destroyed stream's workers would go on
      // through the rest of their batches.
      if (stop_requested_.load(std::memory_order_relaxed)) break;
      FileResult file;
      try {
        if (job.item) {
          const Examined how = examine_file(worker, exam, job, file);
          if (how == Examined::Stopped) break;
          if (how == Examined::Streamed) continue;
        } else {
          file.items.push_back(walk_failure_(std::move(job.item.error())));
        }
      } catch (...) {
        // The file is over: its path must not stay in the slot while the
        // worker walks or waits. The items it gave before it failed go to
        // the sink ahead of the failure, as the one-file pipeline hands
        // them over.
        watchdog_->on_work_finish(worker);
        file.failure = std::current_exception();
      }
      if (file.items.empty() && !file.failure) continue;
      if (!take_room(exam.seq)) break;
      exam.result.files.push_back(std::move(file));
    }
    if (batch.walk_failure && take_room(exam.seq)) {
      FileResult failure;
      failure.failure = batch.walk_failure;
      exam.result.files.push_back(std::move(failure));
    }
  }

  // The items of one path, unless the watchdog holds it back until the
  // stream is destroyed or the dead-letter list names it.
  Examined examine_file(std::uint64_t worker, Examination& exam, Job& job, FileResult& out);

  // Keeps the file in its worker's slot for the work towards its next
  // item: the clock starts again at each item, so a file is overdue only
  // when one item takes too long. While the watchdog takes no work, the
  // file waits out of its slot, as a new file would. False when the stream
  // is being destroyed meanwhile.
  bool rewatch(FileInFlight& file) {
    if (!watchdog_->on_work_start(file.worker, file.path)) {
      file.watched = true;
      return true;
    }
    watchdog_->on_work_finish(file.worker);
    file.watched = false;
    if (!admitted(file.worker, file.path)) return false;
    file.watched = true;
    return true;
  }

  // Hands a file with many items to the consumer: its items so far, and
  // the batch's files before it, go out now as a part of the batch, and the
  // consumer makes the rest. The worker goes on with the batch. False when
  // the stream is being destroyed meanwhile.
  bool hand_over(std::unique_ptr<FileInFlight> file, ScanItemStreamPtr stream, Examination& exam,
                 std::vector<ScanItem>& items) {
    // Waiting for room is not the file's work.
    if (file->watched) {
      watchdog_->on_work_finish(file->worker);
      file->watched = false;
    }
    if (!take_room(exam.seq, exam.parts_out)) return false;
    // From here on it works in the consumer's slot, the last one.
    file->worker = limits_.workers;
    exam.result.files.push_back(FileResult{std::move(items), nullptr,
                                           std::make_unique<LiveFile>(LiveFile{std::move(file), std::move(stream)})});
    BatchResult part = std::move(exam.result);
    part.last = false;
    part.entries = 0;
    exam.result = BatchResult{};
    std::unique_lock lock(mutex_);
    publish(exam, std::move(part), lock);
    ++exam.parts_out;
    return true;
  }

  // Puts `path` in the worker's watchdog slot. While another worker's file
  // is overdue the watchdog takes no work: the path waits until that file
  // ends (or the watchdog ends the process), so nothing of the walk is
  // lost. False when the stream is being destroyed meanwhile.
  bool admitted(std::uint64_t worker, const std::string& path) {
    while (watchdog_->on_work_start(worker, path)) {
      std::unique_lock lock(mutex_);
      if (stop_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopping_; })) return false;
    }
    return true;
  }

  // Counts one more file with items waiting for the consumer, once there is
  // room for it or its batch is the one the consumer needs next; false when
  // the stream is being destroyed. A file of that batch handed over after
  // `parts_out` parts of it also waits until the consumer is on the last of
  // them: each handed-over file keeps its reader and its first items until
  // the consumer is done with it, and a batch that needed no room would
  // otherwise hand over file after file faster than the consumer drains them.
  bool take_room(std::uint64_t batch, std::optional<std::uint64_t> parts_out = std::nullopt) {
    std::unique_lock lock(mutex_);
    auto may = [&] {
      if (stopping_) return true;
      if (batch != delivered_) {
        return with_items_ < limits_.files_with_items && (!parts_out || live_ < limits_.files_handed_over);
      }
      return !parts_out || *parts_out <= delivered_part_ + 1;
    };
    if (!may()) {
      ++room_waiters_;
      room_.wait(lock, may);
      --room_waiters_;
    }
    if (stopping_) return false;
    ++with_items_;
    if (parts_out) ++live_;
    return true;
  }

  // Files a part of a batch; the last part finishes the batch. Called with
  // the lock held.
  void publish(const Examination& exam, BatchResult result, std::unique_lock<std::mutex>& lock) {
    if (result.last) {
      in_flight_.erase(exam.seq);
      oldest_in_flight_.store(in_flight_.empty() ? kNoBatch : *in_flight_.begin());
    }
    done_.emplace(PartKey{exam.seq, exam.parts_out}, std::move(result));
    const bool moved = pass_empty_batches();
    const bool wake_consumer = consumer_waiting_ && (done_.contains(next_part()) || walk_over());
    // The oldest batch in flight may have changed: a read waiting for the
    // budget may go on now.
    const bool wake_budget = budget_waiters_.load() != 0;
    const bool wake_room = moved && room_waiters_ != 0;
    lock.unlock();
    if (wake_consumer) ready_.notify_one();
    if (wake_budget) budget_.notify_all();
    if (wake_room) room_.notify_all();
    lock.lock();
  }

  // The consumer is done with the part it held. Called with the lock held.
  void passed(std::unique_lock<std::mutex>& lock) {
    holding_ = false;
    with_items_ -= current_.files.size();
    if (current_.last) {
      files_delivered_ += current_.entries;
      ++delivered_;
      delivered_part_ = 0;
    } else {
      ++delivered_part_;
      // Only a handed-over file ends a part before the last.
      --live_;
    }
    // Its items' storage goes now, not when the next batch replaces it.
    current_ = BatchResult{};
    pass_empty_batches();
    const bool wake_room = room_waiters_ != 0;
    const bool wake_walker = idle_ != 0 && !walking_ && !ended_ && walk_room() != 0;
    lock.unlock();
    if (wake_room) room_.notify_all();
    if (wake_walker) work_.notify_one();
    lock.lock();
  }

  // Batches that gave nothing need not wait for the consumer: the delivery
  // point moves past them at once, so that only batches with items wake the
  // consumer. True when it moved. Called with the lock held.
  bool pass_empty_batches() {
    bool moved = false;
    // Only a last part can be empty: an earlier one holds its streaming file.
    for (auto it = done_.find(next_part()); it != done_.end() && it->second.files.empty();
         it = done_.find(next_part())) {
      files_delivered_ += it->second.entries;
      done_.erase(it);
      ++delivered_;
      delivered_part_ = 0;
      moved = true;
    }
    return moved;
  }

  traversal::PathStreamPtr paths_;
  std::shared_ptr<ScanWatchdog> watchdog_;
  std::shared_ptr<DeadLetterManager> dead_letters_;
  traversal::ContentReaderFactory factory_;
  FileItemsMaker file_items_;
  WalkFailureItem walk_failure_;
  Limits limits_;

  std::mutex mutex_;
  std::condition_variable work_;    // a batch to walk, or the end
  std::condition_variable room_;    // room for files with items
  std::condition_variable budget_;  // content budget for reads in flight
  std::condition_variable ready_;   // the consumer's next part is done
  std::condition_variable stop_;    // the stream is being destroyed
  // Batches numbered so far, and the first not yet passed by the consumer,
  // with the consumer's place among its parts.
  std::uint64_t next_seq_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint64_t delivered_part_ = 0;
  // Entries walked, and of those the ones in batches passed.
  std::uint64_t walked_ = 0;
  std::uint64_t files_delivered_ = 0;
  // Batches walked and not yet taken by a worker, in walk order.
  std::deque<Batch> queued_;
  std::map<PartKey, BatchResult> done_;
  std::set<std::uint64_t> in_flight_;
  // Files with items counted by take_room and not yet passed, and of those
  // the ones handed over.
  std::size_t with_items_ = 0;
  std::size_t live_ = 0;
  std::size_t room_waiters_ = 0;
  std::size_t idle_ = 0;
  bool walking_ = false;
  bool consumer_waiting_ = false;
  bool ended_ = false;
  bool stopping_ = false;
  // The same, for the walk and for the check before each file, which hold
  // no lock.
  std::atomic<bool> stop_requested_{false};
  // Read without the lock by the content budget.
  std::atomic<std::uint64_t> oldest_in_flight_{kNoBatch};
  std::atomic<std::uint64_t> held_{0};
  std::atomic<std::size_t> budget_waiters_{0};
  std::vector<std::thread> threads_;

  // The consumer's own: the part being delivered, and where it stands.
  BatchResult current_;
  std::size_t file_ = 0;
  std::size_t pos_ = 0;
  bool holding_ = false;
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
  // A piece costs the budget nothing: its buffer is the caller's.
  common::Result<std::size_t, common::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return inner_->read_at(offset, out);
  }
  common::Result<std::optional<std::uint64_t>, common::IoError> size() override { return inner_->size(); }
  common::Result<model::Permissions, common::IoError> permissions() override { return inner_->permissions(); }
  common::Result<FileTime, common::IoError> modification_date_time() override {
    return inner_->modification_date_time();
  }
  bool read_failed() const override { return inner_->read_failed(); }
  // The buffer is gone with the inner reader's hold, the caller having let
  // go of its own: the bytes stop counting, and a later read asks again.
  void release_contents() override {
    inner_->release_contents();
    if (held_ != 0) pool_.recount_content(held_, 0);
    held_ = 0;
    read_ = false;
  }

 private:
  std::unique_ptr<ContentReader> inner_;
  ParallelFiles& pool_;
  FileInFlight& file_;
  std::uint64_t held_ = 0;
  bool read_ = false;
};

// The worker's watchdog slot holds the file from its admission until it
// ends, its clock starting again at each item, and the file leaves it only
// to wait for room or budget: the slot then shows exactly the files being
// worked on. (A file is not left in the slot while the worker walks or
// waits, so a slow walk is never blamed on it, and the sink's pace is never
// blamed on any file, since items wait for the sink outside the slots.)
Examined ParallelFiles::examine_file(std::uint64_t worker, Examination& exam, Job& job, FileResult& out) {
  const std::string& path = *job.item;
  if (!admitted(worker, path)) return Examined::Stopped;
  // A dead-listed path is never examined, and never blamed later.
  if (dead_letters_->is_dead_listed(path)) {
    watchdog_->on_work_finish(worker);
    return Examined::Done;
  }
  // On the heap: a file handed to the consumer takes it along.
  auto file = std::make_unique<FileInFlight>(FileInFlight{exam.seq, worker, std::move(*job.item), true});
  // The reader learns what the listing said the path names.
  platform::note_listed_type(file->path, job.type);
  std::unique_ptr<ContentReader> reader = factory_(file->path);
  if (reader != nullptr) reader = std::make_unique<BudgetedReader>(std::move(reader), *this, *file);
  ScanItemStreamPtr stream = file_items_(file->path, std::move(reader));
  while (auto item = stream->next()) {
    // A file about to be handed over holds one item more than the bound,
    // not twice as many slots.
    if (out.items.size() == limits_.stream_after) out.items.reserve(out.items.size() + 1);
    out.items.push_back(std::move(*item));
    if (out.items.size() > limits_.stream_after) {
      if (!hand_over(std::move(file), std::move(stream), exam, out.items)) return Examined::Stopped;
      return Examined::Streamed;
    }
    if (!rewatch(*file)) return Examined::Stopped;
  }
  // The reader, the per-file context and the file's buffer go here, before
  // the items wait for room.
  stream.reset();
  if (file->watched) watchdog_->on_work_finish(worker);
  return Examined::Done;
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
