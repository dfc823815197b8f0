/*
 * Supports the SSH extractor tests. Fixtures are read from the ssh fixture directory, and expected
 * fingerprints are SHA-256 digests taken with OpenSSL. run sends contents through the extractor
 * under a fixed path with extraction forced, ssh_of unwraps the single Ssh finding of a result,
 * and the remaining helpers build expected algorithm records or edit fixture text. Failures are
 * reported as non-fatal expectations with a fallback value returned, so the calling test goes on
 * and fails on its own checks.
 */
#include "ssh_test_support.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sstream>
#include <utility>
#include <variant>

#include "common/base64.hpp"
#include "engine/pem.hpp"
#include "model/finding.hpp"
#include "support/files.hpp"

namespace ssh_tests {

std::string fixture(const std::string& name) { return test_support::read_fixture("ssh/" + name); }

ByteView bytes_of(const std::string& s) { return quendrel::engine::as_bytes(s); }

quendrel::common::Bytes sha256(const quendrel::common::Bytes& data) {
  quendrel::common::Bytes out(32);
  unsigned int len = 0;
  // out is sized beforehand to 32 bytes, the SHA-256 digest length; len is not checked.
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr), 1);
  return out;
}

quendrel::common::Bytes pub_blob(const std::string& line) {
  std::istringstream in(line);
  std::string id;
  std::string b64;
  in >> id >> b64;
  auto blob = quendrel::common::base64_decode(b64, quendrel::common::Base64Alphabet::Standard,
                                              quendrel::common::Base64Padding::Required);
  EXPECT_TRUE(blob.has_value()) << line;
  return blob.value_or(quendrel::common::Bytes{});
}

quendrel::common::Bytes pub_fingerprint(const std::string& pub_file) { return sha256(pub_blob(fixture(pub_file))); }

Outcome run(const std::string& contents) {
  return test_support::run_extractor(SshMatchAndExtract{}, contents, "some/file", test_support::Extract::Always);
}

std::optional<quendrel::model::SshMetadata> ssh_of(const quendrel::engine::ExtractResult& r) {
  // An error result and a successful but empty result both give nullopt.
  if (!r || !*r) return std::nullopt;
  const auto* file = (*r)->as_file_metadata();
  if (file == nullptr) return std::nullopt;
  const auto* ssh = std::get_if<quendrel::model::CryptographicMetadata::Ssh>(&file->value);
  if (ssh == nullptr) return std::nullopt;
  return ssh->value;
}

std::optional<quendrel::model::SshMetadata> ssh_file(const std::string& contents) {
  auto o = run(contents);
  EXPECT_TRUE(o.matched);
  EXPECT_TRUE(o.result.has_value());
  return ssh_of(o.result);
}

Alg ecdsa(std::optional<quendrel::model::Curve> curve) { return Alg::Ecdsa{.size = 0, .curve = std::move(curve)}; }
Alg aes(std::uint32_t size) { return Alg::Aes{.size = size, .mode = std::nullopt}; }
quendrel::model::EncryptionMetadata unencrypted() { return {quendrel::model::EncryptionMetadata::Unencrypted{}}; }
quendrel::model::EncryptionMetadata encrypted(Alg a) {
  return {quendrel::model::EncryptionMetadata::Encrypted{std::move(a)}};
}

std::string replace_line(std::string text, const std::string& from_prefix, const std::string& to) {
  const auto at = text.find(from_prefix);
  EXPECT_NE(at, std::string::npos) << from_prefix;
  if (at == std::string::npos) return text;
  const auto end = text.find('\n', at);
  // When no newline follows, end is npos and the replacement runs to the end of the text.
  text.replace(at, end - at, to);
  return text;
}

std::string remove_line(std::string text, const std::string& prefix) {
  const auto at = text.find(prefix);
  EXPECT_NE(at, std::string::npos) << prefix;
  if (at == std::string::npos) return text;
  text.erase(at, text.find('\n', at) + 1 - at);
  return text;
}

quendrel::common::Bytes pem_body(const std::string& name) {
  const std::string text = fixture(name);
  auto blocks = quendrel::engine::split_pem_segments_raw(bytes_of(text));
  EXPECT_TRUE(blocks && !blocks->empty()) << name;
  if (!blocks || blocks->empty()) return {};
  // Only the first block is returned, even when the fixture holds several.
  return blocks->front().contents;
}

}  // namespace ssh_tests
