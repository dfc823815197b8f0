#include "sinks/sink_factory.hpp"

#include "sinks/fd_write.hpp"

namespace sink_impls {

common::Result<std::vector<std::unique_ptr<sink_traits::MetadataSink>>, scanner_core_traits::types::Error>
sink_factory(const SinkSettings& settings, int out_fd) {
  std::vector<std::unique_ptr<sink_traits::MetadataSink>> sinks;
  if (settings.send_to_stdout) sinks.push_back(std::make_unique<StdoutSink>());
  if (settings.send_to_local_file) {
    (void)write_text(out_fd, "NOTE: The LocalFileWriter sink is not yet implemented -- not writing to '" +
                                *settings.send_to_local_file + "'\n");
  }
  if (settings.send_to_accumulator_server) {
    auto sink = AccumulatorSink::create(*settings.send_to_accumulator_server, settings.agent_group_id);
    if (!sink) {
      return std::unexpected(scanner_core_traits::types::Error(
          scanner_core_traits::types::SinkError{"Error instantiating sink", common::AnyError::of(sink.error())}));
    }
    sinks.push_back(std::make_unique<AccumulatorSink>(std::move(*sink)));
  }
  return sinks;
}

}  // namespace sink_impls
