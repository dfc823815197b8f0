#pragma once
// X.509 certificates, as DER or inside PEM blocks, each becoming one
// certificate finding.

#include <cstdint>
#include <optional>
#include <string_view>

#include <openssl/asn1.h>

#include "common/result.hpp"
#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"
#include "model/fwd.hpp"

namespace quendrel::engine::extractors {

class X509MatchAndExtract final : public PemOrDerExtractor<X509MatchAndExtract> {
 public:
  // The shared PEM-or-DER test of the sniff.
  // A whole-file DER object or a PEM block that is one goes to
  // extract_from_der; every other item gives nothing. The label is not read.
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);

  // The certificate at the start of `bytes` as OpenSSL reads it; nothing when
  // OpenSSL reads none; MiscError when its serial or digest cannot be had.
  static engine::ExtractResult extract_from_der(ByteView bytes);
  // The record itself, for the extractors that embed certificates.
  static common::Result<std::optional<model::CertificateMetadata>, engine::Error> certificate_from_der(ByteView bytes);
  // The same from OpenSSL's reading of the whole certificate alone. The
  // strictly DER-encoded certificates of the common key kinds skip it, as it
  // sets up a key decoder for each certificate; the rest come here.
  static common::Result<std::optional<model::CertificateMetadata>, engine::Error> certificate_from_openssl_x509(
      ByteView bytes);

  // ML-DSA from the SubjectPublicKeyInfo identifier of a strictly decoded
  // certificate that is the whole of `bytes`; nothing otherwise.
  static std::optional<model::CryptographicAlgorithm> spki_oid_to_pubkey_algorithm(ByteView bytes);
};

}  // namespace quendrel::engine::extractors
