#pragma once
// The network-log extractor: Zeek's x509, ssl, dns and http JSON logs, every
// record of which becomes one part of the extractor's stream.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/network_log_type.hpp"

namespace quendrel::network {

class NetworkLogMatchAndExtract final : public engine::MatchAndExtract {
 public:
  // The size of the chunks a file is read in (tests make them tiny).
  explicit NetworkLogMatchAndExtract(std::size_t chunk_size = std::size_t{1} << 20);

  // The sniffed first bytes, taken as strict UTF-8 and without case change,
  // hold a recognisable Zeek line.
  bool matches(std::string_view path, engine::ContentReader& content_reader,
               engine::FileContext& file_context) const override;
  // One part per record, read as asked for. A file already split is read
  // item by item from memory; a file none of whose lines starts a PEM block
  // is read from the file itself in chunks; any other is split first and
  // read item by item. A failure that ends a log after it gave records is a
  // part too; one before any record is dropped (most likely no log at all).
  engine::ExtractStreamPtr extract_stream(std::string_view path, engine::ContentReader& content_reader,
                                          engine::FileContext& file_context) const override;
  // The stream's records joined into one finding, failures dropped. Always
  // succeeds.
  engine::ExtractResult extract(std::string_view path, engine::ContentReader& content_reader,
                                engine::FileContext& file_context) const override;

  static engine::ExtractResult operation(std::string_view file_path, const engine::FileContents& content);

  // The whole log: nothing when no kind is detected, a network finding with
  // one record per non-blank line, or the NetworkLogError of the first line
  // that fails to read or convert (no partial result).
  static engine::ExtractResult extract_from_zeek_log(engine::ByteView bytes);

 private:
  std::size_t chunk_size_;
};

// Unicode full lower-case mapping with the root locale (no language rules;
// a word-final capital sigma becomes the final sigma). `text` must be valid
// UTF-8.
std::string unicode_lower_case(std::string_view text);

}  // namespace quendrel::network
