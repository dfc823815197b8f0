#pragma once
// Domain parameters: Diffie-Hellman parameters (PKCS#3 DHParameter) and EC
// parameters in the named-curve form (a lone OBJECT IDENTIFIER).

#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"

namespace quendrel::engine::extractors {

class DhParamsMatchAndExtract final : public PemOrDerExtractor<DhParamsMatchAndExtract> {
 public:
  // Items that are one complete DER object.
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);
  // p, g and (for OpenSSL's built-in named groups) q. Any SEQUENCE of two or
  // three INTEGERs reads as DH parameters. Never fails.
  static engine::ExtractResult extract_from_der(ByteView der);
};

class EcParamsMatchAndExtract final : public FileExtractor<EcParamsMatchAndExtract> {
 public:
  // The file looks like PEM or DER, or starts with 0x06 (a bare OBJECT
  // IDENTIFIER).
  bool matches(std::string_view path, engine::ContentReader& content_reader,
               engine::FileContext& file_context) const override;

  // Items that are one complete DER object.
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);
  // A NamedCurve finding for a lone OBJECT IDENTIFIER of at most 39
  // contents octets; none otherwise (explicit parameters included). Never
  // fails.
  static engine::ExtractResult extract_from_der(ByteView der);
};

}  // namespace quendrel::engine::extractors
