#pragma once
// Pieces the key, parameter and PKCS#12 extractors share: wrapping a
// finding, and reading the PKCS#8 PrivateKeyInfo and SubjectPublicKeyInfo
// envelopes on the strict DER reader.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "engine/contracts.hpp"
#include "engine/der/der.hpp"
#include "engine/file_data.hpp"
#include "model/fwd.hpp"

namespace quendrel::engine::extractors::key_common {

// An owned file finding, as an extractor hands it to the driver.
engine::Finding make_finding(model::CryptographicMetadata metadata);
engine::ExtractResult no_finding();

// A PKCS#8 PrivateKeyInfo (RFC 5208) or OneAsymmetricKey (RFC 5958), as
// views into the input.
struct PrivateKeyInfo {
  std::uint64_t version = 0;  // 0 (v1) or 1 (v2)
  der::AlgorithmIdentifier algorithm;
  ByteView private_key;  // contents of the privateKey OCTET STRING
  std::optional<der::BitString> public_key;
};
// The whole input must be one PrivateKeyInfo in DER; attributes are checked
// for form and skipped.
std::optional<PrivateKeyInfo> decode_private_key_info(ByteView bytes);

// The algorithm of a DER SubjectPublicKeyInfo making up the whole input.
std::optional<der::AlgorithmIdentifier> subject_public_key_algorithm(ByteView bytes);

bool oid_is(const der::ObjectIdentifier& oid, std::initializer_list<std::uint64_t> arcs);

}  // namespace quendrel::engine::extractors::key_common
