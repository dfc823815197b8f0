#pragma once
// Helpers of the accumulator client tests (plain HTTP and TLS).

#include <chrono>

#include "sink_test_support.hpp"
#include "sinks/accumulator_client.hpp"

namespace sink_tests {

namespace api = fs_accumulator_api_models;
namespace client = fs_accumulator_client_lib;

// Short timeouts: every peer in these tests is local.
inline client::HttpClientOptions quick() {
  client::HttpClientOptions o;
  o.connect_timeout = std::chrono::seconds(5);
  o.read_timeout = std::chrono::seconds(1);
  return o;
}

inline api::Uuid peer_permit() { return *api::Uuid::parse(kPeerPermit); }
inline api::Uuid other_permit() { return *api::Uuid::parse("00000000-0000-4000-8000-000000000001"); }

}  // namespace sink_tests
