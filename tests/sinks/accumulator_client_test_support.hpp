#pragma once
// Helpers of the accumulator client tests (plain HTTP and TLS). The bodies
// are in accumulator_client_test_support.cpp.

#include "sink_test_support.hpp"

namespace quendrel::common {
struct Uuid;
}  // namespace quendrel::common
namespace quendrel::sinks::client {
struct HttpClientOptions;
}  // namespace quendrel::sinks::client

namespace sink_tests {

namespace api = quendrel::sinks;
namespace client = quendrel::sinks::client;

// Short timeouts: every peer in these tests is local.
client::HttpClientOptions quick();

quendrel::common::Uuid peer_permit();
quendrel::common::Uuid other_permit();

}  // namespace sink_tests
