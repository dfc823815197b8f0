#pragma once
// OpenPGP data: transferable public and secret keys, messages and
// standalone signatures, as binary packets or in ASCII armour. The finding
// names the kind of object and nothing else.

#include <array>
#include <string_view>
#include <vector>

#include "common/render.hpp"
#include "common/result.hpp"
#include "engine/contracts.hpp"
#include "engine/file_data.hpp"
#include "engine/file_extractor.hpp"

namespace quendrel::engine::extractors {

// Packet headers of every tag a file may start with, for the quick test of
// `matches`: old-format headers for the lengths 255, 65535 and 65537, then
// new-format ones for 191, 8383 and 8385, then the one-octet old-format
// header of indeterminate length, each for every tag in order. 126 headers.
common::Result<std::vector<common::Bytes>, engine::Error> get_possible_pgp_header_first_byte_values();

// The headers above, built once per process on first use.
struct PgpHeaderBytes {
  struct Built {
    common::Result<std::vector<common::Bytes>, engine::Error> headers;
    // first_octet[b]: some header starts with b.
    std::array<bool, 256> first_octet{};
  };
  const Built& get() const;
};
inline constexpr PgpHeaderBytes PGP_HEADER_BYTES{};

class PgpMatchAndExtract final : public FileExtractor<PgpMatchAndExtract> {
 public:
  // PEM text, or a first octet that starts one of the headers above.
  bool matches(std::string_view path, engine::ContentReader& content_reader,
               engine::FileContext& file_context) const override;

  // Raw bytes, whole-file DER and PEM blocks (their decoded bodies); a
  // network log gives nothing. DER items are offered too: a small detached
  // signature can be valid DER by chance.
  static engine::ExtractResult operation(std::string_view file_path, const FileContents& content);

  // A public key, a secret key, a message or a signature, each tried as
  // binary packets and then, for UTF-8 text, as armour. Never an error.
  static engine::Finding extract_from_bytes(ByteView bytes);
};

}  // namespace quendrel::engine::extractors
