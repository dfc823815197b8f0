#pragma once
// The network-log extractor: Zeek's x509, ssl, dns and http JSON logs, every
// record of which becomes one entry of a single network finding.

#include <string>
#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/network_log_type.hpp"

namespace quendrel::network {

class NetworkLogMatchAndExtract final : public engine::MatchAndExtract {
 public:
  // The sniffed first bytes, taken as strict UTF-8 and without case change,
  // hold a recognisable Zeek line.
  bool matches(std::string_view path, engine::ContentReader& content_reader,
               engine::FileContext& file_context) const override;
  // Every content item's bytes read as a Zeek log; the records of the items
  // that read completely, joined. Always succeeds.
  engine::ExtractResult extract(std::string_view path, engine::ContentReader& content_reader,
                                engine::FileContext& file_context) const override;

  static engine::ExtractResult operation(std::string_view file_path, const engine::FileContents& content);

  // The whole log: nothing when no kind is detected, a network finding with
  // one record per non-blank line, or NetworkLogError when any line fails to
  // read or convert (no partial result).
  static engine::ExtractResult extract_from_zeek_log(engine::ByteView bytes);
};

// Unicode full lower-case mapping with the root locale (no language rules;
// a word-final capital sigma becomes the final sigma). `text` must be valid
// UTF-8.
std::string unicode_lower_case(std::string_view text);

}  // namespace quendrel::network
