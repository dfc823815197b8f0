// The EC_KEY interface is deprecated in OpenSSL 3 but is what the findings
// are defined by (SEC 1 re-encoding, group order bits).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "engine/extractors/ec.hpp"

#include <cstdint>
#include <limits>

#include "engine/decoding/helpers.hpp"
#include "engine/decoding/openssl.hpp"
#include "engine/der/der.hpp"
#include "engine/extractors/key_common.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors {

namespace {

using Alg = model::CryptographicAlgorithm;
using EcKeyPtr = decoding::OpensslPtr<EC_KEY, &EC_KEY_free>;

constexpr int kPrime256v1Nid = 415;

std::optional<Alg> ec_algorithm(const EC_KEY* key) {
  const EC_GROUP* group = EC_KEY_get0_group(key);
  if (group == nullptr) return std::nullopt;
  const int bits = EC_GROUP_order_bits(group);
  if (bits < 0) return std::nullopt;
  std::optional<model::Curve> curve;
  if (EC_GROUP_get_curve_name(group) == kPrime256v1Nid) curve = model::Curve::P256;
  return Alg::Ec{static_cast<std::uint32_t>(bits), curve};
}

engine::ExtractResult private_key_finding(const EC_KEY* key) {
  unsigned char* out = nullptr;
  const int len = i2d_ECPrivateKey(key, &out);
  decoding::OpensslBytesPtr owned(out);
  if (len <= 0) return std::unexpected(engine::misc_error(decoding::openssl_error_stack_text()));
  auto digest = decoding::md5_hash(ByteView(owned.get(), static_cast<std::size_t>(len)));
  if (!digest) return std::unexpected(digest.error());
  auto alg = ec_algorithm(key);
  if (!alg) return key_common::no_finding();
  return key_common::make_finding(
      model::CryptographicMetadata{model::CryptographicMetadata::PrivateKey{model::PrivateKeyMetadata{
          std::move(*alg), model::EncryptionMetadata{model::EncryptionMetadata::Unencrypted{}}, std::move(*digest)}}});
}

// d2i into `target` (which may already hold a group) of exactly `der`.
bool decode_whole(EC_KEY** target, ByteView der, EC_KEY* (*d2i)(EC_KEY**, const unsigned char**, long)) {
  const unsigned char* p = der.data();
  EC_KEY* got = d2i(target, &p, static_cast<long>(der.size()));
  if (got == nullptr) {
    ERR_clear_error();
    return false;
  }
  return p == der.data() + der.size();
}

// The key of a PKCS#8 PrivateKeyInfo with id-ecPublicKey: the domain
// parameters come from the AlgorithmIdentifier, the ECPrivateKey (which
// usually leaves them out) from the privateKey octets.
EcKeyPtr pkcs8_ec_private_key(ByteView der) {
  auto info = key_common::decode_private_key_info(der);
  if (!info || !key_common::oid_is(info->algorithm.algorithm, {1, 2, 840, 10045, 2, 1})) return nullptr;
  if (!info->algorithm.parameters || !der::check_is_complete_der(info->private_key)) return nullptr;
  const ByteView params = info->algorithm.parameters->encoding;
  EC_KEY* raw = nullptr;
  if (!decode_whole(&raw, params, &d2i_ECParameters)) {
    EC_KEY_free(raw);
    return nullptr;
  }
  EcKeyPtr key(raw);
  if (!decode_whole(&raw, info->private_key, &d2i_ECPrivateKey)) return nullptr;
  // d2i_ECPrivateKey reuses *raw on success, so `key` still owns it.
  return key;
}

}  // namespace

engine::ExtractResult EcMatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (auto der = complete_der_bytes(content)) return extract_from_der(*der);
  return key_common::no_finding();
}

engine::ExtractResult EcMatchAndExtract::extract_from_der(ByteView der) {
  decoding::ensure_openssl_initialised();
  if (der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return key_common::no_finding();

  // OpenSSL's key decoders are costly to start; values of another shape are
  // kept from them.
  if (der::shapes::may_be_ec_private_key(der)) {
    const unsigned char* p = der.data();
    EcKeyPtr key(d2i_ECPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    if (key && p == der.data() + der.size()) return private_key_finding(key.get());
    ERR_clear_error();
  }
  // Current OpenSSL writes EC private keys as PKCS#8 by default; they are the
  // same keys and get the same finding.
  if (EcKeyPtr key = pkcs8_ec_private_key(der)) return private_key_finding(key.get());
  if (der::shapes::may_be_subject_public_key_info(der)) {
    const unsigned char* p = der.data();
    EcKeyPtr key(d2i_EC_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
    if (key && p == der.data() + der.size()) {
      auto digest = decoding::md5_hash(der);
      if (!digest) return std::unexpected(digest.error());
      auto alg = ec_algorithm(key.get());
      if (!alg) return key_common::no_finding();
      return key_common::make_finding(model::CryptographicMetadata{
          model::CryptographicMetadata::PublicKey{model::PublicKeyMetadata{std::move(*alg), std::move(*digest)}}});
    }
    ERR_clear_error();
  }
  return key_common::no_finding();
}

}  // namespace quendrel::engine::extractors
