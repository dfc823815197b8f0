#pragma once
// SSH key material: OpenSSH public keys (".pub" lines, or the binary
// encoding as the body of a PEM block), OpenSSH private keys (the
// "openssh-key-v1" body of an "OPENSSH PRIVATE KEY" block) and PuTTY ".ppk"
// files. Nothing is decrypted and no key-derivation function is run.

#include <string_view>

#include "engine/contracts.hpp"
#include "engine/extractors/ssh_openssh.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"
#include "model/fwd.hpp"

namespace quendrel::engine::extractors {

class SshMatchAndExtract final : public FileExtractor<SshMatchAndExtract> {
 public:
  // PEM text, or first bytes starting "ssh-", "ecdsa-sha2-", "sk-" or
  // "PuTTY-User-Key-File-".
  bool matches(std::string_view path, engine::ContentReader& content_reader,
               engine::FileContext& file_context) const override;

  // Raw bytes and PEM blocks that are not complete DER; other items give
  // nothing.
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);

  // One item's bytes: a binary public key, a binary private key, a PuTTY
  // file or a public-key line. The only errors are the two PuTTY ones.
  static engine::ExtractResult extract_from_bytes(ByteView bytes);

  // Comment, algorithm and SHA-256 fingerprint of the key's binary encoding.
  static model::OpenSshPublicKeyMetadata get_openssh_public_key_metadata(const openssh::PublicKey& key);
};

}  // namespace quendrel::engine::extractors
