#pragma once
// TLS cipher-suite names (IANA style, as Zeek logs them) broken down into
// key exchange, authentication, bulk cipher and hash.

#include <optional>
#include <string_view>

#include "model/algorithm.hpp"

namespace quendrel::network {

struct CipherSuiteAlgorithms {
  std::optional<model::CryptographicAlgorithm> key_exchange;
  std::optional<model::CryptographicAlgorithm> certificate_auth;
  std::optional<model::CryptographicAlgorithm> bulk_cipher;
  std::optional<model::CryptographicAlgorithm> hash;
  friend bool operator==(const CipherSuiteAlgorithms&, const CipherSuiteAlgorithms&) = default;
};

struct CryptoPart {
  std::optional<model::CryptographicAlgorithm> bulk_cipher;
  std::optional<model::CryptographicAlgorithm> hash;
  friend bool operator==(const CryptoPart&, const CryptoPart&) = default;
};

// The common suites from a fixed table, every other name by its tokens.
// Case-insensitive in the ASCII range.
CipherSuiteAlgorithms parse_tls_cipher_suite(std::string_view suite);
// The token reading alone: "<proto>_<exchange tokens>_WITH_<cipher part>".
CipherSuiteAlgorithms fallback_parse_tls_cipher_suite(std::string_view suite);
// Bulk cipher and hash from the part after "_WITH_" (or a whole TLS 1.3
// name). Tokens are compared exactly, so pass upper-case text.
CryptoPart parse_crypto_part(std::string_view part);

}  // namespace quendrel::network
