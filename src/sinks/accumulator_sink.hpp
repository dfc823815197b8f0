#pragma once
// The sink that delivers a scan to the accumulator: register with the host
// identity, one POST per scanned object under the permit, then report the
// scan complete. Error items and failed deliveries go to standard error and
// the scan goes on.

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "sinks/accumulator_client.hpp"
#include "sinks/metadata_sink.hpp"
#include "sinks/tls_config.hpp"

namespace sink_impls {

struct AccumulatorSettings {
  std::string host;
  std::uint16_t port = 0;
  std::optional<TlsConfig> tls;
};

class AccumulatorSink final : public sink_traits::MetadataSink {
 public:
  static common::Result<AccumulatorSink, sink_traits::types::Error> create(
      const AccumulatorSettings& settings, fs_accumulator_api_models::Uuid agent_group_id);
  // Tests: a private HTTP client with `options`, and reports to `err_fd`.
  static common::Result<AccumulatorSink, sink_traits::types::Error> create_with_options(
      const AccumulatorSettings& settings, fs_accumulator_api_models::Uuid agent_group_id,
      const fs_accumulator_client_lib::HttpClientOptions& options, int err_fd = STDERR_FILENO);

  common::Result<void, sink_traits::types::Error> consume_scanned_metadata(
      fs_scan_models::HostInfo host_info, scan_pipeline::ScanItemStreamPtr items) const override;

  const fs_accumulator_client_lib::FsAccumulatorClient& client() const { return client_; }

 private:
  AccumulatorSink(fs_accumulator_client_lib::FsAccumulatorClient client, fs_accumulator_api_models::Uuid group,
                  int err_fd)
      : client_(std::move(client)), agent_group_id_(group), err_fd_(err_fd) {}
  void report(const std::string& line) const;

  fs_accumulator_client_lib::FsAccumulatorClient client_;
  fs_accumulator_api_models::Uuid agent_group_id_;
  int err_fd_ = STDERR_FILENO;
};

}  // namespace sink_impls
