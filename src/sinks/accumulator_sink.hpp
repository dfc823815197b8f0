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

namespace quendrel::sinks {

struct AccumulatorSettings {
  std::string host;
  std::uint16_t port = 0;
  std::optional<TlsConfig> tls;
};

class AccumulatorSink final : public sinks::MetadataSink {
 public:
  static common::Result<AccumulatorSink, sinks::Error> create(const AccumulatorSettings& settings,
                                                              common::Uuid agent_group_id);
  // Tests: a private HTTP client with `options`, and reports to `err_fd`.
  static common::Result<AccumulatorSink, sinks::Error> create_with_options(const AccumulatorSettings& settings,
                                                                           common::Uuid agent_group_id,
                                                                           const client::HttpClientOptions& options,
                                                                           int err_fd = STDERR_FILENO);

  common::Result<void, sinks::Error> consume_scanned_metadata(model::HostInfo host_info,
                                                              traversal::ScanItemStreamPtr items) const override;

  const client::FsAccumulatorClient& client() const { return client_; }

 private:
  AccumulatorSink(client::FsAccumulatorClient client, common::Uuid group, int err_fd)
      : client_(std::move(client)), agent_group_id_(group), err_fd_(err_fd) {}
  void report(const std::string& line) const;

  client::FsAccumulatorClient client_;
  common::Uuid agent_group_id_;
  int err_fd_ = STDERR_FILENO;
};

}  // namespace quendrel::sinks
