// Feeds arbitrary bytes to the PuTTY key-file reader, then reads its public
// blob the way the extractor does (algorithm, blob and comment joined as a
// ".pub" line). The reader must neither crash nor hang, and a file it
// accepts must read the same with CRLF line ends.
//
// Only the readers are linked: the engine's headers need std::expected,
// which clang 14 does not offer with this standard library.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "engine/extractors/ssh_openssh.hpp"
#include "engine/extractors/ssh_putty.hpp"

using scanner_core_common_impls::PuttyKey;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!common::is_valid_utf8(text)) return 0;
  const auto key = PuttyKey::from_str(text);
  if (!key) return 0;
  (void)scanner_core_common_impls::openssh::read_public_key_line(key->algorithm + " " + key->public_lines + " " +
                                                                 key->comment);
  if (text.find('\r') != std::string_view::npos) return 0;

  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  const auto again = PuttyKey::from_str(crlf);
  if (!again || again->version != key->version || again->algorithm != key->algorithm ||
      again->encryption != key->encryption || again->comment != key->comment ||
      again->public_lines != key->public_lines || again->private_lines != key->private_lines ||
      again->private_mac != key->private_mac || again->argon2_passes != key->argon2_passes) {
    std::abort();
  }
  return 0;
}
