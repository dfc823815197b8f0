// Raw symmetric keys through AesMatchAndExtract, on random files of each
// length (tests/fixtures/symmetric/make_fixtures.sh). The paths are given
// to the extractor directly, so the words in them are exactly the test's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/extractors/aes.hpp"
#include "model/finding.hpp"
#include "support/extractor_run.hpp"
#include "support/fake_reader.hpp"
#include "support/files.hpp"

namespace {

using Alg = quendrel::model::CryptographicAlgorithm;
using quendrel::engine::extractors::AesMatchAndExtract;

// Reads a fixture from the symmetric directory of the test fixtures.
std::string fixture(const std::string& name) { return test_support::read_fixture("symmetric/" + name); }

using Outcome = test_support::Extraction;

// matches, then extract whatever the match said.
Outcome run(const std::string& path, const std::string& contents) {
  return test_support::run_extractor(AesMatchAndExtract{}, contents, path, test_support::Extract::Always);
}

// The algorithm of the one symmetric-key finding, after checking the rest of
// its record; nullopt when there is no finding.
std::optional<Alg> algorithm_of(const quendrel::engine::ExtractResult& r) {
  // Each failed EXPECT is recorded but the function goes on, returning nullopt at the first
  // missing layer; the key must also be unencrypted and carry no fingerprint.
  EXPECT_TRUE(r.has_value());
  if (!r || !*r) return std::nullopt;
  const auto* file = (*r)->as_file_metadata();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return std::nullopt;
  const auto* key = std::get_if<quendrel::model::CryptographicMetadata::SymmetricKey>(&file->value);
  EXPECT_NE(key, nullptr);
  if (key == nullptr) return std::nullopt;
  EXPECT_TRUE(std::holds_alternative<quendrel::model::EncryptionMetadata::Unencrypted>(key->value.encryption.value));
  EXPECT_FALSE(key->value.fingerprint.has_value());
  return key->value.algorithm;
}

// The expected AES value never carries a mode in these tests.
Alg aes(std::uint32_t size) { return Alg::Aes{.size = size, .mode = std::nullopt}; }
Alg hmac(std::uint32_t size) { return Alg::HmacSha{.size = size}; }

TEST(AesExtractor, MatchesOnlyKeySizedFiles) {
  const struct {
    std::string file;
    bool matches;
  } cases[] = {
      {"key15.bin", false}, {"key16.bin", true},  {"key17.bin", false},   {"key24.bin", true},
      {"key32.bin", true},  {"key40.bin", false}, {"key48.bin", true},    {"key56.bin", false},
      {"key64.bin", true},  {"key65.bin", false}, {"key1025.bin", false},
  };
  // Only files of 16, 24, 32, 48 or 64 bytes match; lengths one byte off, 1025 bytes and an empty
  // file do not.
  for (const auto& c : cases) {
    EXPECT_EQ(run("keys/aes.raw", fixture(c.file)).matched, c.matches) << c.file;
  }
  EXPECT_FALSE(run("keys/aes.raw", "").matched) << "an empty file is unreadable";
}

TEST(AesExtractor, SizeFollowsLengthAndPathWord) {
  // The size is given in bits: "raw" in the path gives bytes*8, "hex" gives bytes*4, and no size
  // word gives 0. So 32 bytes make 256 via aes.raw and 128 via aes.hex. Both "hs" and "hmac"
  // select HMAC-SHA.
  for (const int n : {16, 24, 32, 48, 64}) {
    const std::string key = fixture("key" + std::to_string(n) + ".bin");
    const auto bytes = static_cast<std::uint32_t>(n);
    EXPECT_EQ(algorithm_of(run("k/aes.raw", key).result), aes(bytes * 8)) << n;
    EXPECT_EQ(algorithm_of(run("k/aes.hex", key).result), aes(bytes * 4)) << n;
    EXPECT_EQ(algorithm_of(run("k/aes.key", key).result), aes(0)) << n;
    EXPECT_EQ(algorithm_of(run("k/hs.raw", key).result), hmac(bytes * 8)) << n;
    EXPECT_EQ(algorithm_of(run("k/hmac.hex", key).result), hmac(bytes * 4)) << n;
  }
}

TEST(AesExtractor, PathWords) {
  const std::string key32 = fixture("key32.bin");
  const std::string key16 = fixture("key16.bin");
  const std::string key64 = fixture("key64.bin");
  const struct {
    std::string path;
    const std::string& contents;
    std::optional<Alg> expected;
  } cases[] = {
      {"secrets/aes_raw.bin", key32, aes(256)},
      {"secrets/hmac.hex", key64, hmac(256)},
      {"secrets/aes.bin", key32, aes(0)},
      // Case-sensitive: capitals name nothing.
      {"secrets/AES.RAW", key32, std::nullopt},
      {"secrets/HMAC_RAW", key32, std::nullopt},
      // The directory counts as much as the name, inside longer words too.
      {"/home/pushsvc/key.bin", key16, hmac(0)},
      {"/srv/rawdata/key.bin", key16, std::nullopt},
      {"/srv/rawdata/hs/key.bin", key16, hmac(128)},
      // "aes" wins over "hs"/"hmac", "raw" over "hex".
      {"hmac/aes.key", key32, aes(0)},
      {"hs_aes.raw.hex", key32, aes(256)},
      {"hexraw/hmac", key32, hmac(256)},
      // A size word alone names no algorithm.
      {"key.raw", key32, std::nullopt},
      {"key.hex", key32, std::nullopt},
      {"", key32, std::nullopt},
  };
  // Every case matches, because the length alone decides that. The path only picks the algorithm,
  // from words found anywhere in any component: "pushsvc" holds "hs", giving HMAC with size 0,
  // while "rawdata" holds only a size word, giving nothing. In "/srv/rawdata/hs/key.bin", "raw"
  // plus "hs" on 16 bytes give hmac(128).
  for (const auto& c : cases) {
    const Outcome o = run(c.path, c.contents);
    EXPECT_TRUE(o.matched) << c.path;
    EXPECT_EQ(algorithm_of(o.result), c.expected) << c.path;
  }
}

TEST(AesExtractor, UndecodablePathBytesStillCarryTheirWords) {
  // Path bytes that are not valid UTF-8 don't hide the words: "aes" and "raw" on 24 bytes still
  // give 192 bits.
  const std::string path = std::string("keys/\xff\xfe") + "aes" + "\xc3" + ".raw";
  EXPECT_EQ(algorithm_of(run(path, fixture("key24.bin")).result), aes(192));
}

TEST(AesExtractor, WholeFileDerIsExaminedPemBlockIsNot) {
  // Both fixtures have key-sized lengths and match; the DER file yields an AES-256 finding, while
  // the PEM text yields none.
  const Outcome der = run("k/aes.raw", fixture("der32.bin"));
  EXPECT_TRUE(der.matched);
  EXPECT_EQ(algorithm_of(der.result), aes(256));

  const Outcome pem = run("k/aes.raw", fixture("pem64.txt"));
  EXPECT_TRUE(pem.matched);
  EXPECT_EQ(algorithm_of(pem.result), std::nullopt);
}

TEST(AesExtractor, FindingCarriesNoKeyBytes) {
  const std::string key = fixture("key32.bin");
  const Outcome o = run("k/aes.raw", key);
  ASSERT_TRUE(o.result.has_value() && *o.result);
  std::string json;
  quendrel::common::JsonWriter w(json);
  (*o.result)->write_json(w);
  // The JSON holds only the algorithm and the encryption state; no field carries key bytes, and
  // mode is null.
  EXPECT_EQ(json, R"({"symmetric_key":{"algorithm":{"aes":{"size":256,"mode":null}},"encryption":"unencrypted"}})");
}

}  // namespace
