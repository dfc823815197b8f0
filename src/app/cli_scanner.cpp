/*
 * Builds and runs one scan from a ScannerConfig. scan asks make_walker for a walker, wraps its
 * path stream in a throttle when a rate is set, and builds the sinks through sink_factory. It
 * writes the banner and rate line to out_fd, picks extractors by the enabled scan kinds and runs
 * perform_local_fs_scan, passing a callback that forwards items to one sink. Walker, scan-kind and
 * pipeline failures come back as text; sink failures end the process through stop_at_once.
 */
#include "app/cli_scanner.hpp"

#include <utility>

#include "app/extractor_list.hpp"
#include "app/process.hpp"
#include "common/render.hpp"
#include "sinks/sink_factory.hpp"
#include "traversal/rate_manager.hpp"
#include "traversal/walkers.hpp"

namespace quendrel::app {

namespace {

using engine::Error;

}  // namespace

// Copies the configured choices into the sinks library's settings. The accumulator entry is filled
// only when a server is configured; otherwise it stays as default-built.
common::Result<std::vector<std::unique_ptr<sinks::MetadataSink>>, Error> sink_factory(const config::SinkConfig& config,
                                                                                      int out_fd) {
  sinks::SinkSettings settings;
  settings.send_to_stdout = config.send_to_stdout;
  settings.send_to_local_file = config.send_to_local_file;
  if (config.send_to_accumulator_server) {
    const auto& acc = *config.send_to_accumulator_server;
    settings.send_to_accumulator_server = sinks::AccumulatorSettings{acc.host, acc.port, acc.tls};
  }
  settings.agent_group_id = config.common_options.agent_group_id;
  return sinks::sink_factory(settings, out_fd);
}

common::Result<std::unique_ptr<traversal::FilesystemTraversal>, Error> make_walker(
    std::optional<config::DalImpl> dal_impl, const std::vector<std::string>& roots,
    const std::vector<std::string>& exclusions) {
  using config::DalImpl;
  const DalImpl chosen = dal_impl.value_or(DalImpl::AsyncStatelessFilesystemTraversal);
  // Starts out holding a DalInstantiationError, so the variable holds a failure until one of the
  // walker branches assigns a result.
  std::expected<std::unique_ptr<traversal::FilesystemTraversal>, traversal::WalkerError> walker =
      std::unexpected(traversal::WalkerError(traversal::DalInstantiationError{}));
  switch (chosen) {
    case DalImpl::SyncStatelessFilesystemTraversal:
      walker = traversal::DepthFirstFsTraversalDal::create(roots, exclusions);
      break;
    case DalImpl::AsyncStatelessFilesystemTraversal:
      walker = traversal::BreadthFirstFsTraversalDal::create(roots, exclusions);
      break;
    case DalImpl::StatefulFilesystemTraversal:
    // Both kinds return a MiscError at once, e.g. "`<text_name>` is not yet implemented", without
    // building anything.
    case DalImpl::LongRunnerFsNotify: {
      std::string message = "`";
      message.append(config::text_name(chosen));
      message += "` is not yet implemented";
      return std::unexpected(engine::misc_error(message));
    }
  }
  // The walker's own error is kept as the cause inside the DalError, and the roots and exclusions
  // are rendered into its message.
  if (!walker) {
    std::string message = "While scanning roots ";
    common::append_text(message, roots);
    message += " but excluding ";
    common::append_text(message, exclusions);
    return std::unexpected(Error(engine::DalError{std::move(message), common::AnyError::of(walker.error())}));
  }
  return std::move(*walker);
}

std::string scan_banner(const std::vector<std::string>& roots, const std::vector<std::string>& exclusions) {
  std::string out = "  ... now scanning ";
  common::append_text(out, roots);
  out += " -- excluding all paths that match ";
  common::append_text(out, exclusions);
  out += '\n';
  return out;
}

// For example, 1 gives "      at a maximum rate of 1 file per second\n" and 5 gives "... 5 files
// per second"; an absent rate gives the unlimited wording.
std::string rate_line(std::optional<std::uint32_t> files_per_second) {
  std::string out = "      at ";
  if (files_per_second) {
    out += "a maximum rate of ";
    common::append_u64(out, *files_per_second);
    out += " file";
    if (*files_per_second != 1) out += 's';
    out += " per second";
  } else {
    out += "a unlimited filesystem traversal speed";
  }
  out += '\n';
  return out;
}

common::Result<traversal::ScanMetrics, std::string> scan(config::ScannerConfig config, model::HostInfo host_info,
                                                         traversal::ContentReaderFactory content_reader_factory,
                                                         ScanOptions options) {
  const auto& roots = config.dal.common_options.included_root_paths;
  const auto& exclusions = config.dal.common_options.excluded_path_regexes;

  // The walker outlives everything below that borrows it: the stream, the
  // sinks and the pipeline are all released before it.
  auto walker = make_walker(config.dal.dal_impl, roots, exclusions);
  if (!walker) return std::unexpected("Error while scanning the filesystem: " + walker.error().text_form());

  // A reference into the walker, valid only while walker lives. The pipeline reads it during the
  // scan.
  const traversal::FilesystemTraversalMetrics& walk_metrics = (*walker)->metrics();
  traversal::PathStreamPtr paths = (*walker)->traverse_filesystem();
  // Only a configured maximum wraps the stream; an absent one leaves the walker's stream
  // unthrottled.
  if (const auto rate = config.logic.throttling_options.maximum_traversed_files_per_second) {
    paths = traversal::throttle_stream(std::move(paths), static_cast<double>(*rate));
  }

  auto sinks = sink_factory(config.sink, options.out_fd);
  // stop_at_once does not return, so past these two lines sinks holds at least one sink and back()
  // is safe to take.
  if (!sinks) app::stop_at_once("Couldn't instantiate a sink: " + sinks.error().text_form());
  if (sinks->empty()) app::stop_at_once("No sinks have been configured");
  // Only the last sink in the list receives items. By the order the header gives, a configured
  // accumulator therefore takes precedence over standard output.
  const sinks::MetadataSink& sink = *sinks->back();

  (void)app::write_text(
      options.out_fd,
      scan_banner(roots, exclusions) + rate_line(config.logic.throttling_options.maximum_traversed_files_per_second));

  const auto& enabled = config.logic.enabled_scans;
  // Filesystem scanning defaults to on and network scanning to off when unset. Turning both off
  // explicitly is returned as an error before the pipeline runs.
  const bool filesystem = enabled.filesystem_scan_enabled.value_or(true);
  const bool network = enabled.network_scan_enabled.value_or(false);
  if (!filesystem && !network)
    return std::unexpected(std::string("Filesystem and Network scans are both disabled, enable one"));
  const auto extractors = app::select_extractors(filesystem, network);

  // Captures sink by reference, which is valid because sinks lives until scan returns. The sink's
  // own error type is wrapped as AnyError for the pipeline.
  const traversal::ConsumeScannedMetadata consume =
      [&sink](model::HostInfo host, traversal::ScanItemStreamPtr items) -> common::Result<void, common::AnyError> {
    auto done = sink.consume_scanned_metadata(std::move(host), std::move(items));
    if (!done) return std::unexpected(common::AnyError::of(done.error()));
    return {};
  };

  const std::string config_file_path = config.config_file_path;
  auto metrics =
      traversal::perform_local_fs_scan(extractors, std::move(paths), walk_metrics, consume, std::move(host_info),
                                       config_file_path, content_reader_factory, options.pipeline);
  if (!metrics) return std::unexpected("Error in `perform_local_fs_scan()`: " + metrics.error().text_form());

  // The completion report goes to out_fd only after the pipeline has finished. The returned
  // ScanMetrics is built from the metrics object the pipeline produced.
  std::string report = "  ... scanning completed!\n\n";
  (*metrics)->append_text(report);
  report += '\n';
  (void)app::write_text(options.out_fd, report);
  return traversal::ScanMetrics(**metrics);
}

}  // namespace quendrel::app
