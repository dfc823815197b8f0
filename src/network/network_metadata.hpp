#pragma once
// Raw Zeek records turned into the network finding records, with the small
// mappings from Zeek's texts to the finding vocabularies.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/render.hpp"
#include "common/result.hpp"
#include "model/algorithm.hpp"
#include "model/curve.hpp"
#include "model/network_findings.hpp"
#include "network/zeek_records.hpp"

namespace quendrel::network {

// The fingerprint of an x509 record is not hexadecimal. Text forms:
// OddLength, InvalidHexCharacter { c: 'z', index: 0 }.
struct FingerprintHexError {
  enum class Kind : std::uint8_t { OddLength, InvalidHexCharacter };
  Kind kind = Kind::OddLength;
  char32_t c = 0;
  std::size_t index = 0;

  void write_text(common::TextWriter& w) const;
  friend bool operator==(const FingerprintHexError&, const FingerprintHexError&) = default;
};

// Only the certificate conversion can fail. A record given as an rvalue
// has its texts moved into the result, not copied.
common::Result<model::HttpMetadata, FingerprintHexError> try_from(const zeek::RawHttpMetadata& raw);
common::Result<model::DnsMetadata, FingerprintHexError> try_from(const zeek::RawDnsMetadata& raw);
common::Result<model::TlsMetadata, FingerprintHexError> try_from(const zeek::RawTlsMetadata& raw);
common::Result<model::X509CryptoMetadata, FingerprintHexError> try_from(const zeek::RawX509Metadata& raw);
common::Result<model::HttpMetadata, FingerprintHexError> try_from(zeek::RawHttpMetadata&& raw);
common::Result<model::DnsMetadata, FingerprintHexError> try_from(zeek::RawDnsMetadata&& raw);
common::Result<model::TlsMetadata, FingerprintHexError> try_from(zeek::RawTlsMetadata&& raw);
common::Result<model::X509CryptoMetadata, FingerprintHexError> try_from(zeek::RawX509Metadata&& raw);

// "CN=a, O=b" -> {CommonName: a, OrganizationName: b}. Commas always split;
// a later duplicate key wins.
common::TextMap zeek_dn_to_map(std::string_view dn);
// The short attribute names in all lower or all upper case become their long
// names; every other key is kept as it is.
std::string normalize_dn_key(std::string_view key);
model::CryptographicAlgorithm map_pubkey_from_zeek(const zeek::RawX509Metadata& raw);
model::CryptographicAlgorithm map_signature_alg(std::string_view sig_alg);
model::Curve map_tls_curve(std::string_view name);

}  // namespace quendrel::network
