#pragma once
// Trusted certificates: a certificate followed by the trust section OpenSSL
// writes after it (the "TRUSTED CERTIFICATE" layout), naming the extended
// key usages the certificate is trusted and rejected for.

#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "engine/contracts.hpp"
#include "engine/decoding/curves.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"
#include "model/fwd.hpp"

namespace quendrel::engine::extractors {

class TrustedCertMatchAndExtract final : public PemOrDerExtractor<TrustedCertMatchAndExtract> {
 public:
  // Takes raw bytes and PEM blocks whose label holds "TRUSTED CERTIFICATE";
  // splits them into a strictly decoded certificate and what follows it.
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);
  static engine::ExtractResult extract_from_cert_and_usage_bytes(ByteView certificate,
                                                                 std::optional<ByteView> trust_section);
  // The usages of a trust section, or nothing when it is not one.
  static std::optional<model::ExtendedUsage> decode_trust_section(ByteView bytes);
  static model::ExtendedKeyUsage extended_key_usage_from_oid(decoding::OidContent oid);
};

}  // namespace quendrel::engine::extractors
