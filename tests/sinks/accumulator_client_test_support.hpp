#pragma once
// Helpers of the accumulator client tests (plain HTTP and TLS).

#include <chrono>

#include "sink_test_support.hpp"
#include "sinks/accumulator_client.hpp"

namespace sink_tests {

namespace api = quendrel::sinks;
namespace client = quendrel::sinks::client;

// Short timeouts: every peer in these tests is local.
inline client::HttpClientOptions quick() {
  client::HttpClientOptions o;
  o.connect_timeout = std::chrono::seconds(5);
  o.read_timeout = std::chrono::seconds(1);
  return o;
}

inline quendrel::common::Uuid peer_permit() { return *quendrel::common::Uuid::parse(kPeerPermit); }
inline quendrel::common::Uuid other_permit() {
  return *quendrel::common::Uuid::parse("00000000-0000-4000-8000-000000000001");
}

}  // namespace sink_tests
