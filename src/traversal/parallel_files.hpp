#pragma once
// Several files examined at once, their items delivered in walk order.
//
// Work passes between threads in batches, not files. A worker that finds
// nothing to do walks the next batch of paths itself (one walker at a time,
// each batch numbered in walk order), wakes an idle worker to walk the one
// after, and examines its own batch's files in order on its thread. A
// finished batch's items are filed under its number in one go; the consumer
// takes them out strictly by number, so the sink sees exactly what the
// one-file-at-a-time pipeline gives. How far the walk may run ahead of the
// consumer is bounded in files, the files whose items wait for the consumer
// are bounded, and the whole-file reads of the files in flight are bounded
// in bytes. A file with many items is handed to the consumer, which makes
// the rest of them as it takes them, so that no file's items pile up.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/contracts.hpp"
#include "traversal/filesystem_traversal.hpp"
#include "traversal/local_fs_pipeline.hpp"
#include "traversal/scan_items.hpp"
#include "traversal/watchdog_services.hpp"

namespace quendrel::traversal {

struct Limits {
  // Also the watchdog executors 0 .. workers - 1, one per worker.
  std::size_t workers = 2;
  // Files walked that the delivery point has not passed yet. Most files
  // give no item and cost next to nothing once done, but they must wait
  // behind a slow file before them; a wide window keeps the workers busy
  // meanwhile.
  std::size_t files_ahead = 4096;
  // Files with items (or a failure) waiting for the consumer, not counting
  // those of the batch it needs next, which always go on. A file without
  // items needs no room: it passes in its batch.
  std::size_t files_with_items = 4;
  // Whole-file contents held by the files in flight. A read that would pass
  // it waits, unless its file is in the oldest batch in flight: that one
  // always goes on, so the consumer can always make progress.
  std::uint64_t content_bytes = 64ull << 20;
  // The most paths one batch holds. The first batches are smaller, so that
  // every worker soon has work.
  std::size_t batch_files = 256;
  // A file with more items than this (a network log) streams them: its
  // items so far go to the consumer at once, with the batch's files before
  // it, and the consumer makes the rest itself, as it needs them, while the
  // worker goes on with the batch.
  std::size_t stream_after = 256;
  // Files handed over and not yet done with, among the files with items:
  // each keeps its reader, a piece of its file and its first items until
  // the consumer is through it. The batch the consumer needs next is not
  // held to it; it hands over a file only once the consumer is on the last
  // one it handed over before.
  std::size_t files_handed_over = 2;
};

// The items of one admitted file (past the watchdog and the dead-letter
// list), made on a worker thread from the file's path and its content
// reader.
using FileItemsMaker =
    std::function<ScanItemStreamPtr(std::string path, std::unique_ptr<engine::ContentReader> reader)>;
// The item that stands for a walker failure.
using WalkFailureItem = std::function<ScanItem(traversal::WalkerError)>;

// The workers start at the first pull. Destroying the stream stops them and
// joins them; a file in the middle of its extraction finishes it first.
ScanItemStreamPtr parallel_file_items(traversal::PathStreamPtr paths, std::shared_ptr<traversal::ScanWatchdog> watchdog,
                                      std::shared_ptr<traversal::DeadLetterManager> dead_letters,
                                      traversal::ContentReaderFactory reader_factory, FileItemsMaker file_items,
                                      WalkFailureItem walk_failure, Limits limits);

}  // namespace quendrel::traversal
