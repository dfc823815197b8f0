#pragma once
// The sink that lists the host identity and every item on standard output.

#include <cstdio>
#include <string_view>

#include "sinks/metadata_sink.hpp"

namespace quendrel::sinks {

struct StdoutSink final : sinks::MetadataSink {
  static constexpr std::string_view kName = "StdoutSink";

  StdoutSink() = default;
  // Tests point the listing at another stream.
  explicit StdoutSink(std::FILE* out) : out_(out) {}

  // Header (host name, addresses, machine id, OS, blank line), then one
  // "Ok(...)" or "Err(...)" line per item, into the stream's buffer. The
  // header is flushed before the first item is asked for and the rest when
  // the items end. Fails only when the output cannot be written, which may
  // show only at a later flush; the scan then stops.
  common::Result<void, sinks::Error> consume_scanned_metadata(model::HostInfo host_info,
                                                              traversal::ScanItemStreamPtr items) const override;

 private:
  std::FILE* out_ = stdout;
};

// The five header lines, each ending in "\n".
std::string stdout_header(const model::HostInfo& host_info);
// One listing line without its "\n".
void append_item_line(std::string& out, const traversal::ScanItem& item);

}  // namespace quendrel::sinks
