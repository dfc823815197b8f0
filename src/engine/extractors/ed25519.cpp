#include "engine/extractors/ed25519.hpp"

#include <cstdint>
#include <limits>

#include "engine/decoding/openssl.hpp"
#include "engine/der/der.hpp"
#include "engine/extractors/key_common.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors {

namespace {

using Alg = model::CryptographicAlgorithm;

constexpr std::size_t kSeedLen = 32;

std::optional<Alg> ed25519_algorithm(const EVP_PKEY* key) {
  if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) return std::nullopt;
  const int bits = EVP_PKEY_get_bits(key);
  if (bits < 0) return std::nullopt;
  return Alg::Ed25519{static_cast<std::uint32_t>(bits)};
}

engine::ExtractResult private_finding(Alg alg) {
  return key_common::make_finding(
      model::CryptographicMetadata{model::CryptographicMetadata::PrivateKey{model::PrivateKeyMetadata{
          std::move(alg), model::EncryptionMetadata{model::EncryptionMetadata::Unencrypted{}}, std::nullopt}}});
}

// id-Ed25519 (RFC 8410), which takes no parameters.
bool is_ed25519(const der::AlgorithmIdentifier& alg) {
  return key_common::oid_is(alg.algorithm, {1, 3, 101, 112}) && !alg.parameters;
}

// OpenSSL 3.0 refuses a PrivateKeyInfo that carries the public key (v2), so
// the structure is read here and only the seed goes to OpenSSL. The
// privateKey must be a CurvePrivateKey: an OCTET STRING of the 32-byte seed.
decoding::EvpPkeyPtr ed25519_from_private_key_info(const key_common::PrivateKeyInfo& info) {
  auto tlv = der::read_single(info.private_key);
  if (!tlv || tlv->tag != der::tags::kOctetString) return nullptr;
  auto seed = der::decode_octet_string(*tlv);
  if (!seed || seed->size() != kSeedLen) return nullptr;
  decoding::EvpPkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed->data(), seed->size()));
  if (!key) ERR_clear_error();
  return key;
}

}  // namespace

engine::ExtractResult Ed25519MatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (auto der = get_valid_der_for_pub_priv_key(content)) return extract_from_der(*der);
  return key_common::no_finding();
}

engine::ExtractResult Ed25519MatchAndExtract::extract_from_der(ByteView der) {
  decoding::ensure_openssl_initialised();
  if (der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return key_common::no_finding();

  // OpenSSL's generic key decoders are slow (they try every format), and only
  // the id-Ed25519 identifier can give an Ed25519 key, so the structure and
  // identifier are checked first.
  if (auto info = key_common::decode_private_key_info(der); info && is_ed25519(info->algorithm)) {
    const unsigned char* p = der.data();
    decoding::EvpPkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    if (!key) {
      ERR_clear_error();
      key = ed25519_from_private_key_info(*info);
    }
    if (key) {
      if (auto alg = ed25519_algorithm(key.get())) return private_finding(std::move(*alg));
    }
  }
  if (auto alg_id = key_common::subject_public_key_algorithm(der); alg_id && is_ed25519(*alg_id)) {
    const unsigned char* p = der.data();
    decoding::EvpPkeyPtr key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
    if (!key) {
      ERR_clear_error();
    } else if (auto alg = ed25519_algorithm(key.get())) {
      return key_common::make_finding(model::CryptographicMetadata{
          model::CryptographicMetadata::PublicKey{model::PublicKeyMetadata{std::move(*alg), std::nullopt}}});
    }
  }
  return key_common::no_finding();
}

}  // namespace quendrel::engine::extractors
