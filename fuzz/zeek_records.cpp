// Feeds arbitrary bytes to the four Zeek record readers, one line each, and
// to the whole-log reading of the network-log extractor. A line that reads
// must convert or fail cleanly; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "fuzz_check.hpp"
#include "model/finding.hpp"
#include "network/network_log.hpp"
#include "network/network_metadata.hpp"
#include "network/zeek_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The readers are handed valid UTF-8 by the extractor.
  const std::string line = quendrel::common::lossy_utf8(bytes);
  if (auto r = quendrel::network::zeek::read_x509_record(line)) (void)quendrel::network::try_from(*r);
  if (auto r = quendrel::network::zeek::read_tls_record(line)) FUZZ_CHECK(quendrel::network::try_from(*r).has_value());
  if (auto r = quendrel::network::zeek::read_dns_record(line)) FUZZ_CHECK(quendrel::network::try_from(*r).has_value());
  if (auto r = quendrel::network::zeek::read_http_record(line)) FUZZ_CHECK(quendrel::network::try_from(*r).has_value());

  auto log = quendrel::network::NetworkLogMatchAndExtract::extract_from_zeek_log(
      {reinterpret_cast<const std::uint8_t*>(data), size});
  if (log && *log) FUZZ_CHECK((*log)->as_network_metadata() && !(*log)->as_network_metadata()->zeek.empty());
  return 0;
}
