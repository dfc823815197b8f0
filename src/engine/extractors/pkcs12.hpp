#pragma once
// PKCS#12 files (the PFX of RFC 7292): whether the authenticated safe holds
// encrypted contents, and the digest and value of the integrity MAC. Nothing
// inside the safe is decrypted or decoded further.

#include <optional>
#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"
#include "model/fwd.hpp"

namespace scanner_core_common_impls {

class Pkcs12MatchAndExtract final : public FileExtractor<Pkcs12MatchAndExtract> {
 public:
  // The file looks like PEM or DER.
  bool matches(std::string_view path, scanner_core_traits::ContentReader& content_reader,
               scanner_core_traits::FileContext& file_context) const override;

  // Items that are one complete DER object.
  static scanner_core_traits::ExtractResult operation(std::string_view file_path, const FileContents& content);
  // A Pkcs12 finding for a DER PFX of version 3 whose authSafe content is an
  // OCTET STRING holding a DER AuthenticatedSafe; none otherwise. Never fails.
  static scanner_core_traits::ExtractResult extract_from_der(ByteView der);

  static std::optional<fs_scan_models::Pkcs12Metadata> decode(ByteView der);
};

}  // namespace scanner_core_common_impls
