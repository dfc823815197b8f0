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

namespace impls = scanner_core_common_impls;
namespace fsm = fs_scan_models;

namespace {

// A finding renders, and is a file finding of the expected kind.
template <class Kind>
void check_finding(const scanner_core_traits::ExtractResult& r) {
  if (!r || !*r) return;
  const auto* file = (*r)->as_file_metadata();
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::holds_alternative<Kind>(file->value) ||
             std::holds_alternative<fsm::CryptographicMetadata::PublicKey>(file->value));
  FUZZ_CHECK(!common::to_json(**r).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const impls::ByteView bytes(data, size);
  const bool complete = impls::der::check_is_complete_der(bytes);

  const auto cipher = impls::EncryptedMatchAndExtract::decode_cipher(bytes);
  const auto encrypted = impls::EncryptedMatchAndExtract::extract_from_der(bytes);
  FUZZ_CHECK(encrypted.has_value());
  FUZZ_CHECK(cipher.has_value() == (*encrypted != nullptr));
  if (cipher) FUZZ_CHECK(complete);
  check_finding<fsm::CryptographicMetadata::PrivateKey>(encrypted);

  if (auto info = impls::key_common::decode_private_key_info(bytes)) {
    FUZZ_CHECK(impls::der::is_pkcs8_private_key_info(bytes));
    FUZZ_CHECK(info->version <= 1);
    FUZZ_CHECK(info->private_key.data() >= data && info->private_key.data() + info->private_key.size() <= data + size);
  }

  const auto ed = impls::Ed25519MatchAndExtract::extract_from_der(bytes);
  if (ed && *ed) FUZZ_CHECK(impls::der::is_pkcs8_private_key_info(bytes) || impls::der::is_subject_public_key_info(bytes));
  check_finding<fsm::CryptographicMetadata::PrivateKey>(ed);
  check_finding<fsm::CryptographicMetadata::PrivateKey>(impls::RsaMatchAndExtract::extract_from_der(bytes));
  check_finding<fsm::CryptographicMetadata::PrivateKey>(impls::EcMatchAndExtract::extract_from_der(bytes));
  return 0;
}
