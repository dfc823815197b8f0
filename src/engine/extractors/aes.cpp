/*
 * Reports files whose length is a common key size as unencrypted symmetric keys, taking the
 * algorithm and bit size from words in the path. matches() decides on the length of the sniffed
 * first bytes. operation() hands raw or complete-DER contents to extract_from_bytes_file_path,
 * which reads only the length and the path, never the bytes. Any other content, or a path without
 * an AES or HMAC word, gives an empty Finding.
 */
#include "engine/extractors/aes.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/utf8.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors {

using Alg = model::CryptographicAlgorithm;

bool AesMatchAndExtract::matches(std::string_view path, engine::ContentReader& content_reader,
                                 engine::FileContext& file_context) const {
  const MatchData& data = populate_match_data(path, content_reader, file_context);
  if (!data.first_bytes) return false;
  // The sniff keeps at most 1024 bytes, so this is a test of the file's length.
  switch (data.first_bytes->size()) {
    case 16:
    case 24:
    case 32:
    case 48:
    case 64: return true;
    default: return false;
  }
}

engine::ExtractResult AesMatchAndExtract::operation(std::string_view file_path, const FileContents& content) {
  if (const auto* raw = std::get_if<RawBytes>(&content)) {
    return extract_from_bytes_file_path(file_path, raw->bytes, raw->bytes.size());
  }
  if (const auto* der = std::get_if<CompleteDer>(&content)) {
    return extract_from_bytes_file_path(file_path, der->bytes, der->bytes.size());
  }
  return engine::Finding{};
}

engine::ExtractResult AesMatchAndExtract::extract_from_bytes_file_path(std::string_view file_path, ByteView,
                                                                       std::size_t length) {
  // Word tests on the path are case-sensitive, so a path spelled only "AES" finds nothing.
  const std::string path = common::lossy_utf8(file_path);
  const auto has = [&path](std::string_view word) { return path.find(word) != std::string::npos; };

  // Only key-sized items reach here, so the bit count fits easily; larger
  // lengths are clamped rather than wrapped.
  const std::uint64_t bits_per_byte = has("raw") ? 8 : has("hex") ? 4 : 0;
  // A path with neither "raw" nor "hex" reports size 0. "raw" wins over "hex", and "hex" counts 4
  // bits per byte, so a 64-byte hex file reports 256.
  const std::uint64_t bits = std::uint64_t{length} * bits_per_byte;
  const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(bits, UINT32_MAX));

  Alg algorithm;
  // "aes" is tested first, so a path that holds both "aes" and "hmac" reports AES.
  if (has("aes")) {
    algorithm = Alg::Aes{.size = size, .mode = std::nullopt};
  } else if (has("hs") || has("hmac")) {
    algorithm = Alg::HmacSha{.size = size};
  } else {
    return engine::Finding{};
  }
  return std::make_unique<model::OnPremCryptographicMetadata>(
      model::CryptographicMetadata{model::CryptographicMetadata::SymmetricKey{model::SymmetricKeyMetadata{
          std::move(algorithm), model::EncryptionMetadata{model::EncryptionMetadata::Unencrypted{}}, std::nullopt}}});
}

}  // namespace quendrel::engine::extractors
