// The RON reader on arbitrary bytes, then the binder; a configuration that
// binds must survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/ron.hpp"
#include "config/scanner_config.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entries = quendrel::config::ron::read_root_map(text);
  if (!entries) return 0;
  auto config = quendrel::config::ScannerConfig::from_key_values(*entries, quendrel::config::Dialect::Ron);
  if (!config) return 0;
  const auto again =
      quendrel::config::ron::read_root_map(quendrel::config::ron::write_root_map(config->to_key_values()));
  FUZZ_CHECK(again.has_value());
  auto rebound = quendrel::config::ScannerConfig::from_key_values(*again, quendrel::config::Dialect::Ron);
  FUZZ_CHECK(rebound.has_value());
  FUZZ_CHECK(rebound->to_key_values().size() == config->to_key_values().size());
  return 0;
}
