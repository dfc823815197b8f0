/*
 * Builds the sinks the settings ask for: standard output first, then the accumulator. A local-file
 * target yields only a note written to out_fd, and a failed write of that note is ignored. If the
 * accumulator sink cannot be created, the whole call fails with a SinkError and any sinks already
 * built are dropped.
 */
#include "sinks/sink_factory.hpp"

#include "sinks/fd_write.hpp"

namespace quendrel::sinks {

common::Result<std::vector<std::unique_ptr<sinks::MetadataSink>>, engine::Error> sink_factory(
    const SinkSettings& settings, int out_fd) {
  std::vector<std::unique_ptr<sinks::MetadataSink>> sinks;
  if (settings.send_to_stdout) sinks.push_back(std::make_unique<StdoutSink>());
  if (settings.send_to_local_file) {
    (void)write_text(out_fd, "NOTE: The LocalFileWriter sink is not yet implemented -- not writing to '" +
                                 *settings.send_to_local_file + "'\n");
  }
  if (settings.send_to_accumulator_server) {
    auto sink = AccumulatorSink::create(*settings.send_to_accumulator_server, settings.agent_group_id);
    if (!sink) {
      // The creation error is kept as the cause, inside the "Error instantiating sink" message.
      return std::unexpected(
          engine::Error(engine::SinkError{"Error instantiating sink", common::AnyError::of(sink.error())}));
    }
    sinks.push_back(std::make_unique<AccumulatorSink>(std::move(*sink)));
  }
  return sinks;
}

}  // namespace quendrel::sinks
