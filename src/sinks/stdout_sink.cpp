#include "sinks/stdout_sink.hpp"

#include <cstdio>

#include "sinks/fd_write.hpp"

namespace quendrel::sinks {

std::string stdout_header(const model::HostInfo& host_info) {
  std::string out = "Hostname: ";
  common::append_text_string(out, host_info.hostname);
  out += "\nnon-local IPs: ";
  common::append_text(out, host_info.ips);
  out += "\nMachine id: ";
  out += host_info.id;
  out += "\nOS Version: ";
  out += host_info.os_string;
  out += "\n\n";
  return out;
}

void append_item_line(std::string& out, const traversal::ScanItem& item) {
  common::TextWriter w(out);
  if (item) {
    w.tuple("Ok", *item);
  } else {
    w.tuple("Err", item.error());
  }
}

common::Result<void, sinks::Error> StdoutSink::consume_scanned_metadata(model::HostInfo host_info,
                                                                        traversal::ScanItemStreamPtr items) const {
  auto failed = [](common::IoError e) {
    return std::unexpected(
        sinks::Error(sinks::StdoutWriteError{"Couldn't write the listing to standard output", std::move(e)}));
  };
  // The header goes out at once: a lost output is seen before any file is
  // read, and the reader sees who is scanning.
  if (auto r = put(out_, stdout_header(host_info)); !r) return failed(std::move(r.error()));
  if (auto r = flush(out_); !r) return failed(std::move(r.error()));
  std::string line;
  while (auto item = items->next()) {
    line.clear();
    append_item_line(line, *item);
    line += '\n';
    if (auto r = put(out_, line); !r) return failed(std::move(r.error()));
  }
  items.reset();
  // The end of the listing is where a failure of its last lines shows.
  if (auto r = flush(out_); !r) return failed(std::move(r.error()));
  return {};
}

}  // namespace quendrel::sinks
