#pragma once
// The per-file pipeline of a scan: every path the walker yields is offered
// to the extractors in order, every finding becomes scanned objects with the
// file's size, owner and modification time, and the sink pulls the result
// one item at a time. The next path is asked for only once the current
// file's items are all out and its reader and context are gone.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/any_error.hpp"
#include "common/result.hpp"
#include "engine/contracts.hpp"
#include "model/scanned_object.hpp"
#include "traversal/filesystem_traversal.hpp"
#include "traversal/scan_items.hpp"
#include "traversal/scan_metrics.hpp"
#include "traversal/watchdog_timings.hpp"

namespace quendrel::traversal {

// Given one path (bytes as walked), a fresh content reader for that file.
using ContentReaderFactory = std::function<std::unique_ptr<engine::ContentReader>(std::string_view)>;

// The sink's one operation: drains the stream; a failure is given as the
// sink error's text form.
using ConsumeScannedMetadata =
    std::function<common::Result<void, common::AnyError>(model::HostInfo, ScanItemStreamPtr)>;

struct PipelineOptions {
  traversal::Timings watchdog;
  std::chrono::nanoseconds progress_interval = std::chrono::seconds(1);
  int progress_fd = 2;
  // Files examined at once. With one, the pipeline is the plain pull chain
  // on the sink's thread; with more, a pool of that many workers runs ahead
  // of the sink and the items still leave in walk order.
  std::size_t workers = 1;
};

// `config_file_path` is the configuration file's path as bytes (dead-letter
// list and meltdown). `traversal_metrics` must outlive the returned metrics'
// use of it, like the walker itself.
common::Result<std::shared_ptr<ScanMetrics>, engine::Error> perform_local_fs_scan(
    const std::vector<const engine::MatchAndExtract*>& extractors, traversal::PathStreamPtr paths,
    const traversal::FilesystemTraversalMetrics& traversal_metrics, const ConsumeScannedMetadata& sink,
    model::HostInfo host_info, const std::string& config_file_path, const ContentReaderFactory& content_reader_factory,
    PipelineOptions options = {});

// "\rProgress: <t> files @ <t/s>/s -- <m> entries found..." then six spaces
// and five backspaces.
std::string progress_line(std::uint32_t traversed, double seconds, std::uint32_t extracted);
// Blanks the progress line: CR, 81 spaces, CR, LF.
std::string progress_clearing_line();

}  // namespace quendrel::traversal
