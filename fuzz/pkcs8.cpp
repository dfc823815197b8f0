// The PKCS#8 readers: the EncryptedPrivateKeyInfo decoder, the PrivateKeyInfo
// envelope, and the RSA, EC and Ed25519 key decoders behind them.
#include <cstdint>
#include <variant>

#include "common/render.hpp"
#include "engine/der/der.hpp"
#include "engine/extractors/ec.hpp"
#include "engine/extractors/ed25519.hpp"
#include "engine/extractors/encrypted.hpp"
#include "engine/extractors/key_common.hpp"
#include "engine/extractors/rsa.hpp"
#include "fuzz_check.hpp"
#include "model/finding.hpp"

namespace {

// A finding renders, and is a file finding of the expected kind.
template <class Kind> void check_finding(const quendrel::engine::ExtractResult& r) {
  // A failed result or an empty one is not checked. A present finding must be a file finding of
  // the given kind, or a PublicKey, which every call here also accepts.
  if (!r || !*r) return;
  const auto* file = (*r)->as_file_metadata();
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::holds_alternative<Kind>(file->value) ||
             std::holds_alternative<quendrel::model::CryptographicMetadata::PublicKey>(file->value));
  FUZZ_CHECK(!quendrel::common::to_json(**r).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const quendrel::engine::ByteView bytes(data, size);
  // Whether the input is complete DER, required below of any input the cipher decoder accepts.
  const bool complete = quendrel::engine::der::check_is_complete_der(bytes);

  const auto cipher = quendrel::engine::extractors::EncryptedMatchAndExtract::decode_cipher(bytes);
  const auto encrypted = quendrel::engine::extractors::EncryptedMatchAndExtract::extract_from_der(bytes);
  FUZZ_CHECK(encrypted.has_value());
  // decode_cipher and extract_from_der must agree: there is a finding exactly when the cipher
  // decodes.
  FUZZ_CHECK(cipher.has_value() == (*encrypted != nullptr));
  if (cipher) FUZZ_CHECK(complete);
  check_finding<quendrel::model::CryptographicMetadata::PrivateKey>(encrypted);

  if (auto info = quendrel::engine::extractors::key_common::decode_private_key_info(bytes)) {
    FUZZ_CHECK(quendrel::engine::der::is_pkcs8_private_key_info(bytes));
    // Only versions 0 and 1 pass. The private key must be a slice of the input buffer itself,
    // lying wholly between data and data + size.
    FUZZ_CHECK(info->version <= 1);
    FUZZ_CHECK(info->private_key.data() >= data && info->private_key.data() + info->private_key.size() <= data + size);
  }

  const auto ed = quendrel::engine::extractors::Ed25519MatchAndExtract::extract_from_der(bytes);
  // An Ed25519 finding requires the input to be recognised as a PrivateKeyInfo or a
  // SubjectPublicKeyInfo.
  if (ed && *ed)
    FUZZ_CHECK(quendrel::engine::der::is_pkcs8_private_key_info(bytes) ||
               quendrel::engine::der::is_subject_public_key_info(bytes));
  check_finding<quendrel::model::CryptographicMetadata::PrivateKey>(ed);
  // The RSA and EC decoders get no structural precondition here; their findings must only be
  // private or public keys that render.
  check_finding<quendrel::model::CryptographicMetadata::PrivateKey>(
      quendrel::engine::extractors::RsaMatchAndExtract::extract_from_der(bytes));
  check_finding<quendrel::model::CryptographicMetadata::PrivateKey>(
      quendrel::engine::extractors::EcMatchAndExtract::extract_from_der(bytes));
  return 0;
}
