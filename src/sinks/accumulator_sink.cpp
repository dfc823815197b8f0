/*
 * Builds the sink from settings and runs one scan against the accumulator.
 * consume_scanned_metadata registers first and returns an error if that fails. It then sends each
 * stream item under the returned permit, writing one line to the error descriptor for each error
 * item or failed send, and finally reports the scan complete. Only registration and completion
 * failures end the call with an error.
 */
#include "sinks/accumulator_sink.hpp"

#include "sinks/fd_write.hpp"

namespace quendrel::sinks {

namespace {

using sinks::accumulator_client_error;

// The TLS settings map field for field onto the client's PEM paths; no TLS means plain HTTP.
std::optional<client::TlsPaths> tls_paths(const AccumulatorSettings& s) {
  if (!s.tls) return std::nullopt;
  return client::TlsPaths{s.tls->ca_file, s.tls->identity_file};
}

common::Result<AccumulatorSink, sinks::Error> creation_failed(const client::Error& e) {
  return std::unexpected(
      accumulator_client_error("Couldn't instantiate the `AccumulatorSink`", common::AnyError::of(e)));
}

}  // namespace

common::Result<AccumulatorSink, sinks::Error> AccumulatorSink::create(const AccumulatorSettings& settings,
                                                                      common::Uuid agent_group_id) {
  auto c = client::FsAccumulatorClient::create(settings.host, settings.port, tls_paths(settings));
  if (!c) return creation_failed(c.error());
  return AccumulatorSink(std::move(*c), agent_group_id, STDERR_FILENO);
}

common::Result<AccumulatorSink, sinks::Error> AccumulatorSink::create_with_options(
    const AccumulatorSettings& settings, common::Uuid agent_group_id, const client::HttpClientOptions& options,
    int err_fd) {
  auto c = client::FsAccumulatorClient::create_with_options(settings.host, settings.port, tls_paths(settings), options);
  if (!c) return creation_failed(c.error());
  return AccumulatorSink(std::move(*c), agent_group_id, err_fd);
}

void AccumulatorSink::report(const std::string& line) const {
  // Standard error is best effort: a report that cannot be written must not
  // stop the delivery of the remaining objects.
  (void)write_text(err_fd_, line);
}

common::Result<void, sinks::Error> AccumulatorSink::consume_scanned_metadata(model::HostInfo host_info,
                                                                             traversal::ScanItemStreamPtr items) const {
  auto registered = client_.register_new_scan(sinks::RegisterNewScanRequest{agent_group_id_, std::move(host_info)});
  if (!registered) {
    // The stream is released unread: no file is touched.
    return std::unexpected(
        accumulator_client_error("Couldn't register a new scan", common::AnyError::of(registered.error())));
  }
  // A non-2xx registration answer becomes a RequestError here, so the scan stops before any item
  // is read.
  auto raw = std::move(*registered).try_into_raw();
  if (!raw) {
    return std::unexpected(
        accumulator_client_error("Bad response when registering a new scan", common::AnyError::of(raw.error())));
  }
  // The client has stored this same permit, so the requests below pass its permit check.
  const common::Uuid permit = raw->scan_permit;

  std::string line;
  while (auto item = items->next()) {
    // The buffer is reused across items; if it is still empty after the checks, the item was
    // delivered.
    line.clear();
    // An error item from the stream is reported as its text and is not sent.
    if (!*item) {
      common::append_text(line, item->error());
    } else {
      auto sent = client_.accumulate_metadata(sinks::AccumulateMetadataRequest{permit, std::move(**item)});
      // Transport failures and non-2xx answers both become report lines, and the loop moves on to
      // the next item.
      if (!sent) {
        common::append_text(line, sinks::Error(accumulator_client_error("Couldn't send out a scanned object",
                                                                        common::AnyError::of(sent.error()))));
      } else if (auto ok = std::move(*sent).try_into_raw(); !ok) {
        common::append_text(line,
                            sinks::Error(accumulator_client_error("Bad response when sending out a scanned object",
                                                                  common::AnyError::of(ok.error()))));
      }
    }
    if (!line.empty()) {
      line += '\n';
      report(line);
    }
  }
  items.reset();

  // The permit text is built once for both completion messages, e.g. "Couldn't report a scan id
  // '<uuid>' as complete".
  const std::string permit_text = permit.to_string();
  auto reported = client_.report_scan_completed(sinks::ReportScanCompletedRequest{permit});
  if (!reported) {
    return std::unexpected(accumulator_client_error("Couldn't report a scan id '" + permit_text + "' as complete",
                                                    common::AnyError::of(reported.error())));
  }
  if (auto ok = std::move(*reported).try_into_raw(); !ok) {
    return std::unexpected(accumulator_client_error(
        "Bad response when reporting scan id '" + permit_text + "' as complete", common::AnyError::of(ok.error())));
  }
  return {};
}

}  // namespace quendrel::sinks
