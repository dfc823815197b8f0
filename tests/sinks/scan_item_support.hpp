#pragma once
// Scan items for the sink tests that feed a sink a stream: an error item and
// a stream that counts its pulls. Apart from sink_test_support.hpp because
// naming a scan item takes the engine's error types, which the tests of the
// client and of the executable do not need. The bodies are in
// sink_test_support.cpp.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "traversal/scan_items.hpp"

namespace sink_tests {

quendrel::engine::Error sample_error(const std::string& message);

// A stream that counts how often it was pulled.
class CountingStream final : public quendrel::traversal::ScanItemStream {
 public:
  CountingStream(std::vector<quendrel::traversal::ScanItem> items, int* pulls);
  std::optional<quendrel::traversal::ScanItem> next() override;

 private:
  std::vector<quendrel::traversal::ScanItem> items_;
  std::size_t pos_ = 0;
  int* pulls_;
};

}  // namespace sink_tests
