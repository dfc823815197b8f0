// Feeds arbitrary bytes to the SSH extractor's item reader, which tries the
// OpenSSH forms before the PuTTY one, and to the PuTTY key-file reader on
// its own. Nothing may crash or hang; the only item errors are the two PuTTY
// ones; and a file the PuTTY reader accepts must read the same with CRLF
// line ends.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "engine/extractors/ssh.hpp"
#include "engine/extractors/ssh_putty.hpp"
#include "fuzz_check.hpp"
#include "model/finding.hpp"

using quendrel::engine::extractors::PuttyKey;
using quendrel::engine::extractors::SshMatchAndExtract;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = SshMatchAndExtract::extract_from_bytes(std::span<const std::uint8_t>(data, size));
  if (!result) {
    const auto* misc = result.error().get_if<quendrel::engine::MiscError>();
    FUZZ_CHECK(misc != nullptr);
    FUZZ_CHECK(misc->message == "Failed to parse public key" ||
               misc->message.starts_with("Unknown Putty key encryption type: "));
  }

  if (!quendrel::common::is_valid_utf8(text)) return 0;
  const auto key = PuttyKey::from_str(text);
  if (!key) return 0;
  if (text.find('\r') != std::string_view::npos) return 0;

  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  const auto again = PuttyKey::from_str(crlf);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->version == key->version && again->algorithm == key->algorithm &&
             again->encryption == key->encryption && again->comment == key->comment &&
             again->public_lines == key->public_lines && again->private_lines == key->private_lines &&
             again->private_mac == key->private_mac && again->argon2_passes == key->argon2_passes);
  return 0;
}
