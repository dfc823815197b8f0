#pragma once
// PKCS#7 / CMS content (ContentInfo), as DER or inside PEM blocks: signed
// data in depth, enveloped data by its version, nothing for the other types.
// Decoded with the strict DER reader only: BER (indefinite lengths, unsorted
// encodings OpenSSL would accept) gives nothing.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/contracts.hpp"
#include "engine/decoding/curves.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"

namespace quendrel::engine::extractors {

// The content types under 1.2.840.113549.1.7, each named after its
// finding variant.
class Pkcs7DataType {
 public:
  enum Kind : std::uint8_t {
    Data,
    SignedData,
    EnvelopedData,
    SignedAndEnvelopedData,
    DigestedData,
    EncryptedData,
    DataWithAttributes,
    EncryptedPrivateKeyInfo,
  };
  Pkcs7DataType(Kind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor)
  Kind kind() const { return kind_; }
  // Exact match of the whole identifier; prefixes and extensions give none.
  static std::optional<Pkcs7DataType> from_oid(decoding::OidContent oid);
  friend bool operator==(const Pkcs7DataType&, const Pkcs7DataType&) = default;

 private:
  Kind kind_;
};

class Pkcs7MatchAndExtract final : public PemOrDerExtractor<Pkcs7MatchAndExtract> {
 public:
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);
  // One PKCS#7 finding or none; never an error.
  static engine::Finding extract_from_der(ByteView bytes);
};

}  // namespace quendrel::engine::extractors
