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

namespace quendrel::engine::extractors {

class Pkcs12MatchAndExtract final : public FileExtractor<Pkcs12MatchAndExtract> {
 public:
  // The file looks like PEM or DER.
  bool matches(std::string_view path, engine::ContentReader& content_reader,
               engine::FileContext& file_context) const override;

  // Items that are one complete DER object.
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);
  // A Pkcs12 finding for a DER PFX of version 3 whose authSafe content is an
  // OCTET STRING holding a DER AuthenticatedSafe; none otherwise. Never fails.
  static engine::ExtractResult extract_from_der(ByteView der);

  static std::optional<model::Pkcs12Metadata> decode(ByteView der);
};

}  // namespace quendrel::engine::extractors
