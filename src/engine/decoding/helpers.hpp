#pragma once
// Small stateless helpers that turn what OpenSSL or the DER reader hands back
// into values of the findings model, for the certificate, request,
// revocation-list and key extractors. Each is a plain function of its
// arguments and safe on any thread; OpenSSL objects passed in are only read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "common/render.hpp"
#include "common/result.hpp"
#include "engine/contracts.hpp"
#include "engine/decoding/curves.hpp"
#include "model/algorithm.hpp"

namespace quendrel::engine::der {
struct AlgorithmIdentifier;
}  // namespace quendrel::engine::der

namespace quendrel::engine::decoding {

using engine::Error;

// A distinguished name as a map from capitalised OpenSSL long attribute
// names (CommonName, OrganizationName, ...) to UTF-8 values.
// - A name without entries gives no map; one whose entries were all left out
//   gives an empty map.
// - An entry whose type has no long name, or whose value OpenSSL cannot
//   convert to UTF-8, is left out. Types OpenSSL does not know share the key
//   Undefined.
// - A value is cut before its first NUL. A converted value that is still not
//   valid UTF-8 is written, as RFC 4514 does, as "#" and the lower-case hex
//   of its DER encoding.
// - Of repeated attribute types the last value in the name's order stays.
std::optional<common::TextMap> openssl_x509_name_to_map(const X509_NAME* name);

// The same map for OpenSSL's reading of a DER-encoded Name, made from the
// DER itself so that no X509_NAME is decoded. nullopt when the name holds
// anything whose reading this does not repeat exactly (value types other
// than UTF8String, PrintableString, TeletexString and IA5String, invalid
// UTF-8, an empty relative name, an attribute type OpenSSL cannot read, any
// break of DER); the caller then asks OpenSSL.
std::optional<std::optional<common::TextMap>> der_x509_name_to_map(std::span<const std::uint8_t> name);

// RSA and RSA-PSS keys give Rsa, DSA Dsa, EC Ecdsa without a curve, Ed25519
// EdDsa with curve Ed25519, each sized by EVP_PKEY_get_bits; anything else
// (and a null key) gives Unknown.
model::CryptographicAlgorithm openssl_pkey_to_crypto_alg(const EVP_PKEY* key);

// "0x" and OpenSSL's upper-case hex of the integer: 0x01, 0xFF, 0x0100, 0x0
// for zero, 0x-05 for minus five.
common::Result<std::string, Error> openssl_asn1_integer_to_string(const ASN1_INTEGER* integer);

// sha256 and sha256WithRSAEncryption give Sha 256, sha1 Sha 160, aes128-CBC
// Aes 128 with no mode, id-mgf1 Mgf1; every other identifier Unknown. The
// parameters are not looked at.
model::CryptographicAlgorithm alg_id_to_crypt_alg(const der::AlgorithmIdentifier& id);
model::CryptographicAlgorithm alg_id_to_crypt_alg(OidContent algorithm_oid);

// The raw digest bytes (16 and 32) of the whole input.
common::Result<common::Bytes, Error> md5_hash(std::span<const std::uint8_t> bytes);
common::Result<common::Bytes, Error> sha256_hash(std::span<const std::uint8_t> bytes);

// The path's text when it is valid UTF-8; MiscError "path is not a string"
// otherwise.
common::Result<std::string, Error> path_to_string(std::string_view path);

}  // namespace quendrel::engine::decoding
