// RSA_size and the RSA d2i/i2d functions are deprecated in OpenSSL 3 but are
// the calls whose behaviour the findings are defined by.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "engine/extractors/rsa.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include <openssl/rsa.h>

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
using RsaPtr = decoding::OpensslPtr<RSA, &RSA_free>;

// 8 × RSA_size, or nothing when it does not fit the finding's size field.
std::optional<std::uint32_t> rsa_bits(const RSA* rsa) {
  const int bytes = RSA_size(rsa);
  if (bytes < 0) return std::nullopt;
  const std::uint64_t bits = std::uint64_t{8} * static_cast<std::uint64_t>(bytes);
  if (bits > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(bits);
}

// One whole RSAPrivateKey; OpenSSL must consume every byte.
RsaPtr decode_rsa_private_key(ByteView der) {
  if (der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return nullptr;
  if (!der::shapes::may_be_rsa_private_key(der)) return nullptr;
  const unsigned char* p = der.data();
  RsaPtr rsa(d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(der.size())));
  if (!rsa || p != der.data() + der.size()) {
    ERR_clear_error();
    return nullptr;
  }
  return rsa;
}

engine::ExtractResult private_key_finding(const RSA* rsa) {
  unsigned char* out = nullptr;
  const int len = i2d_RSAPrivateKey(rsa, &out);
  decoding::OpensslBytesPtr owned(out);
  if (len <= 0) {
    return std::unexpected(
        engine::misc_error("Failed to convert RSA private key to DER: " + decoding::openssl_error_stack_text()));
  }
  auto digest = decoding::md5_hash(ByteView(owned.get(), static_cast<std::size_t>(len)));
  if (!digest) return std::unexpected(digest.error());
  const auto bits = rsa_bits(rsa);
  if (!bits) return std::unexpected(engine::misc_error("RSA key size out of range"));
  return key_common::make_finding(
      model::CryptographicMetadata{model::CryptographicMetadata::PrivateKey{model::PrivateKeyMetadata{
          Alg::Rsa{*bits}, model::EncryptionMetadata{model::EncryptionMetadata::Unencrypted{}}, std::move(*digest)}}});
}

// The RSAPrivateKey inside a PKCS#8 PrivateKeyInfo whose algorithm is
// rsaEncryption or RSASSA-PSS (both hold the PKCS#1 structure).
std::optional<ByteView> pkcs8_rsa_private_key(ByteView der) {
  auto info = key_common::decode_private_key_info(der);
  if (!info) return std::nullopt;
  const auto& oid = info->algorithm.algorithm;
  if (!key_common::oid_is(oid, {1, 2, 840, 113549, 1, 1, 1}) &&
      !key_common::oid_is(oid, {1, 2, 840, 113549, 1, 1, 10})) {
    return std::nullopt;
  }
  if (!der::check_is_complete_der(info->private_key)) return std::nullopt;
  return info->private_key;
}

}  // namespace

engine::ExtractResult RsaMatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (auto der = get_valid_der_for_pub_priv_key(content)) return extract_from_der(*der);
  // PKCS#1 private keys ("RSA PRIVATE KEY", or bare DER) are neither PKCS#8
  // nor SubjectPublicKeyInfo but are admitted here.
  if (auto der = complete_der_bytes(content)) return extract_from_der(*der);
  return key_common::no_finding();
}

engine::ExtractResult RsaMatchAndExtract::extract_from_der(ByteView der) {
  decoding::ensure_openssl_initialised();
  if (der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return key_common::no_finding();

  // OpenSSL's key decoders are costly to start; values of another shape are
  // kept from them.
  const unsigned char* p = der.data();
  RsaPtr pub(der::shapes::may_be_subject_public_key_info(der)
                 ? d2i_RSA_PUBKEY(nullptr, &p, static_cast<long>(der.size()))
                 : nullptr);
  if (pub) {
    auto digest = decoding::md5_hash(der);
    if (!digest) return std::unexpected(digest.error());
    const auto bits = rsa_bits(pub.get());
    if (!bits) return std::unexpected(engine::misc_error("RSA key size out of range"));
    return key_common::make_finding(model::CryptographicMetadata{
        model::CryptographicMetadata::PublicKey{model::PublicKeyMetadata{Alg::Rsa{*bits}, std::move(*digest)}}});
  }
  ERR_clear_error();

  if (RsaPtr rsa = decode_rsa_private_key(der)) return private_key_finding(rsa.get());
  if (auto inner = pkcs8_rsa_private_key(der)) {
    if (RsaPtr rsa = decode_rsa_private_key(*inner)) return private_key_finding(rsa.get());
  }
  return key_common::no_finding();
}

}  // namespace quendrel::engine::extractors
