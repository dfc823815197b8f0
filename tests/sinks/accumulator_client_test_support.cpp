/*
 * Shared fixtures for the accumulator client tests: client options with short connect and read
 * timeouts, and two permits, kPeerPermit parsed and a different fixed one.
 */
#include "accumulator_client_test_support.hpp"

#include <chrono>

#include "common/uuid.hpp"
#include "sinks/http_client.hpp"

namespace sink_tests {

client::HttpClientOptions quick() {
  client::HttpClientOptions o;
  o.connect_timeout = std::chrono::seconds(5);
  o.read_timeout = std::chrono::seconds(1);
  return o;
}

// Both literals must parse, since the results are dereferenced unchecked.
quendrel::common::Uuid peer_permit() { return *quendrel::common::Uuid::parse(kPeerPermit); }
quendrel::common::Uuid other_permit() { return *quendrel::common::Uuid::parse("00000000-0000-4000-8000-000000000001"); }

}  // namespace sink_tests
