#pragma once
// Creation of the configured sinks, in the order standard output, local file
// (not implemented: a note only), accumulator.

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/contracts.hpp"
#include "sinks/accumulator_sink.hpp"
#include "sinks/metadata_sink.hpp"
#include "sinks/stdout_sink.hpp"

namespace quendrel::sinks {

// The sink section of the configuration, as the sinks need it.
struct SinkSettings {
  bool send_to_stdout = false;
  std::optional<std::string> send_to_local_file;
  std::optional<AccumulatorSettings> send_to_accumulator_server;
  common::Uuid agent_group_id;
};

// The created sinks, or SinkError "Error instantiating sink" with the
// accumulator sink's creation error as cause. The local-file note goes to
// `out_fd`.
common::Result<std::vector<std::unique_ptr<sinks::MetadataSink>>, engine::Error> sink_factory(
    const SinkSettings& settings, int out_fd = STDOUT_FILENO);

}  // namespace quendrel::sinks
