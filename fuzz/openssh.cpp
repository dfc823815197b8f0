// Feeds arbitrary bytes to the OpenSSH key reader: as a binary public key,
// as a binary private-key container and as a ".pub" line. Whatever is
// accepted must be self-consistent: a binary public key is the whole input,
// and a line's blob, written back out as a line, reads as the same key.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/base64.hpp"
#include "engine/extractors/ssh_openssh.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  if (auto key = quendrel::engine::extractors::openssh::read_binary_public_key(bytes)) {
    FUZZ_CHECK(key->blob.size() == size && key->comment.empty());
    FUZZ_CHECK(key->algorithm == quendrel::engine::extractors::openssh::key_algorithm_of(key->identifier));
  }

  if (auto key = quendrel::engine::extractors::openssh::read_binary_private_key(bytes)) {
    FUZZ_CHECK(quendrel::engine::extractors::openssh::read_binary_public_key(key->public_key.blob).has_value());
    const bool plain = key->cipher == quendrel::engine::extractors::openssh::Cipher::None;
    FUZZ_CHECK(plain != (key->kind == quendrel::engine::extractors::openssh::PrivateKind::Enciphered));
    FUZZ_CHECK(plain || key->comment.empty());
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto key = quendrel::engine::extractors::openssh::read_public_key_line(text)) {
    const std::string again =
        key->identifier + " " +
        quendrel::common::base64_encode(key->blob, quendrel::common::Base64Alphabet::Standard, true);
    auto reread = quendrel::engine::extractors::openssh::read_public_key_line(again);
    FUZZ_CHECK(reread && reread->blob == key->blob && reread->identifier == key->identifier);
  }
  return 0;
}
