#include "app/cli_scanner.hpp"

#include <utility>

#include "app/extractor_list.hpp"
#include "app/process.hpp"
#include "common/render.hpp"
#include "sinks/sink_factory.hpp"
#include "traversal/rate_manager.hpp"
#include "traversal/walkers.hpp"

namespace cli_common {

namespace {

using scanner_core_traits::types::Error;

}  // namespace

common::Result<std::vector<std::unique_ptr<sink_traits::MetadataSink>>, Error> sink_factory(
    const cli_configs::SinkConfig& config, int out_fd) {
  sink_impls::SinkSettings settings;
  settings.send_to_stdout = config.send_to_stdout;
  settings.send_to_local_file = config.send_to_local_file;
  if (config.send_to_accumulator_server) {
    const auto& acc = *config.send_to_accumulator_server;
    settings.send_to_accumulator_server = sink_impls::AccumulatorSettings{acc.host, acc.port, acc.tls};
  }
  settings.agent_group_id = config.common_options.agent_group_id;
  return sink_impls::sink_factory(settings, out_fd);
}

namespace cli_scanner {

common::Result<std::unique_ptr<dal_traits::FilesystemTraversal>, Error> make_walker(
    std::optional<cli_configs::DalImpl> dal_impl, const std::vector<std::string>& roots,
    const std::vector<std::string>& exclusions) {
  using cli_configs::DalImpl;
  const DalImpl chosen = dal_impl.value_or(DalImpl::AsyncStatelessFilesystemTraversal);
  std::expected<std::unique_ptr<dal_traits::FilesystemTraversal>, dal_traits::Error> walker =
      std::unexpected(dal_traits::Error(dal_traits::DalInstantiationError{}));
  switch (chosen) {
    case DalImpl::SyncStatelessFilesystemTraversal:
      walker = dal_impls::DepthFirstFsTraversalDal::create(roots, exclusions);
      break;
    case DalImpl::AsyncStatelessFilesystemTraversal:
      walker = dal_impls::BreadthFirstFsTraversalDal::create(roots, exclusions);
      break;
    case DalImpl::StatefulFilesystemTraversal:
    case DalImpl::LongRunnerFsNotify: {
      std::string message = "`";
      message.append(cli_configs::text_name(chosen));
      message += "` is not yet implemented";
      return std::unexpected(scanner_core_traits::types::misc_error(message));
    }
  }
  if (!walker) {
    std::string message = "While scanning roots ";
    common::append_text(message, roots);
    message += " but excluding ";
    common::append_text(message, exclusions);
    return std::unexpected(Error(scanner_core_traits::types::DalError{std::move(message),
                                                                      common::AnyError::of(walker.error())}));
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

common::Result<scan_pipeline::ScanMetrics, std::string> scan(
    cli_configs::ScannerConfig config, fs_scan_models::HostInfo host_info,
    scan_pipeline::local_fs_pipeline::ContentReaderFactory content_reader_factory, ScanOptions options) {
  const auto& roots = config.dal.common_options.included_root_paths;
  const auto& exclusions = config.dal.common_options.excluded_path_regexes;

  // The walker outlives everything below that borrows it: the stream, the
  // sinks and the pipeline are all released before it.
  auto walker = make_walker(config.dal.dal_impl, roots, exclusions);
  if (!walker) return std::unexpected("Error while scanning the filesystem: " + walker.error().text_form());

  const dal_traits::FilesystemTraversalMetrics& walk_metrics = (*walker)->metrics();
  dal_traits::PathStreamPtr paths = (*walker)->traverse_filesystem();
  if (const auto rate = config.logic.throttling_options.maximum_traversed_files_per_second) {
    paths = mervo_stream_ext::rate_manager_ext::throttle_stream(std::move(paths), static_cast<double>(*rate));
  }

  auto sinks = sink_factory(config.sink, options.out_fd);
  if (!sinks) process::stop_at_once("Couldn't instantiate a sink: " + sinks.error().text_form());
  if (sinks->empty()) process::stop_at_once("No sinks have been configured");
  const sink_traits::MetadataSink& sink = *sinks->back();

  (void)process::write_text(options.out_fd, scan_banner(roots, exclusions) +
                                                rate_line(config.logic.throttling_options.maximum_traversed_files_per_second));

  const auto& enabled = config.logic.enabled_scans;
  const bool filesystem = enabled.filesystem_scan_enabled.value_or(true);
  const bool network = enabled.network_scan_enabled.value_or(false);
  if (!filesystem && !network) return std::unexpected(std::string("Filesystem and Network scans are both disabled, enable one"));
  const auto extractors = extractor_list::select_extractors(filesystem, network);

  const scan_pipeline::local_fs_pipeline::ConsumeScannedMetadata consume =
      [&sink](fs_scan_models::HostInfo host, scan_pipeline::ScanItemStreamPtr items)
      -> common::Result<void, common::AnyError> {
    auto done = sink.consume_scanned_metadata(std::move(host), std::move(items));
    if (!done) return std::unexpected(common::AnyError::of(done.error()));
    return {};
  };

  const std::string config_file_path = config.config_file_path;
  auto metrics = scan_pipeline::local_fs_pipeline::perform_local_fs_scan(
      extractors, std::move(paths), walk_metrics, consume, std::move(host_info), config_file_path,
      content_reader_factory, options.pipeline);
  if (!metrics) return std::unexpected("Error in `perform_local_fs_scan()`: " + metrics.error().text_form());

  std::string report = "  ... scanning completed!\n\n";
  (*metrics)->append_text(report);
  report += '\n';
  (void)process::write_text(options.out_fd, report);
  return scan_pipeline::ScanMetrics(**metrics);
}

}  // namespace cli_scanner
}  // namespace cli_common
