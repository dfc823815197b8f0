#pragma once
// One scan, from the effective configuration to the completion report:
// walker, extractors, sink, banner, pipeline.

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "config/scanner_config.hpp"
#include "engine/contracts.hpp"
#include "model/scanned_object.hpp"
#include "sinks/metadata_sink.hpp"
#include "traversal/filesystem_traversal.hpp"
#include "traversal/local_fs_pipeline.hpp"
#include "traversal/scan_metrics.hpp"

namespace quendrel::app {

// The configured sinks, in the order standard output, local file (a note
// on `out_fd` only: it is not implemented), accumulator; or SinkError
// "Error instantiating sink".
common::Result<std::vector<std::unique_ptr<sinks::MetadataSink>>, engine::Error> sink_factory(
    const config::SinkConfig& config, int out_fd = STDOUT_FILENO);

struct ScanOptions {
  // Where the banner, the rate line, the local-file note and the completion
  // report go.
  int out_fd = STDOUT_FILENO;
  traversal::PipelineOptions pipeline;
};

// The walker `dal_impl` names (the breadth-first one when absent), or
// MiscError for a walker that does not exist, or DalError when the walker
// refuses the roots or patterns.
common::Result<std::unique_ptr<traversal::FilesystemTraversal>, engine::Error> make_walker(
    std::optional<config::DalImpl> dal_impl, const std::vector<std::string>& roots,
    const std::vector<std::string>& exclusions);

// "  ... now scanning [...] -- excluding all paths that match [...]\n"
std::string scan_banner(const std::vector<std::string>& roots, const std::vector<std::string>& exclusions);
// "      at " and the rate, "\n".
std::string rate_line(std::optional<std::uint32_t> files_per_second);

// Runs the scan. The process stops (exit 101) when a sink cannot be created
// or none is configured; every other failure is the returned error text.
common::Result<traversal::ScanMetrics, std::string> scan(config::ScannerConfig config, model::HostInfo host_info,
                                                         traversal::ContentReaderFactory content_reader_factory,
                                                         ScanOptions options = {});

}  // namespace quendrel::app
