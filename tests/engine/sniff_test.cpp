#include "engine/sniff.hpp"

#include <sys/stat.h>
#include <gtest/gtest.h>

#include "engine/content_readers.hpp"
#include "engine/extractors/shared.hpp"
#include "model/finding.hpp"
#include "support/fake_reader.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace quendrel::engine;
using namespace quendrel::engine::extractors;
using engine_test::FakeReader;
using engine_test::state;
using quendrel::engine::FileContext;

struct Sniffed {
  TriState readable, pem, der;
  std::optional<std::string> first_bytes;
};

Sniffed sniff(const std::string& contents) {
  FakeReader reader(state(contents));
  FileContext ctx;
  const MatchData& md = populate_match_data("p", reader, ctx);
  EXPECT_TRUE(md.populated);
  return {md.is_readable, md.is_pem, md.is_der,
          md.first_bytes ? std::optional<std::string>(engine_test::text(*md.first_bytes)) : std::nullopt};
}

TEST(PemHeaderPattern, Labels) {
  struct Case {
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"-----BEGIN CERTIFICATE-----", true},
      {"preamble\n-----BEGIN RSA PRIVATE KEY-----\n", true},
      {"-----BEGIN-----", false},
      {"-----BEGIN A.B-----", false},
      {"-----BEGIN A_B-----", false},
      {"-----BEGIN A-B-----", false},
      {"-----BEGIN X509 CRL----", false},
      {"------BEGIN X-----", true},
      {"-----BEGIN\tA\nB-----", true},
      {"-----BEGIN\xE3\x80\x80"
       "A-----",
       true},                               // ideographic space is white space
      {"-----BEGIN \xC3\xA9-----", false},  // a letter, but not an ASCII one
      {"-----BEGIN A.B----- -----BEGIN C-----", true},
      {"-----begin A-----", false},
      {"----BEGIN A-----", false},
      {"BEGIN-----BEGIN A-----", true},
      {"-----BEGIN", false},
      {"-----BEGIN A", false},
      {"x-----BEGIN A-----BEGIN B-----", true},
  };
  for (const auto& c : cases) EXPECT_EQ(kPemHeaderPattern.is_match(c.text), c.expected) << c.text;
}

TEST(Sniff, FirstBytesWindowIs1024Bytes) {
  const std::string header = "-----BEGIN CERTIFICATE-----";
  // A header that ends exactly at byte 1024 still counts.
  auto at_end = sniff(std::string(1024 - header.size(), 'x') + header + "tail");
  EXPECT_EQ(at_end.pem, TriState::Yes);
  ASSERT_TRUE(at_end.first_bytes);
  EXPECT_EQ(at_end.first_bytes->size(), 1024u);

  // One that starts at byte 1000 and ends beyond the window does not.
  auto cut = sniff(std::string(1000, 'x') + header);
  EXPECT_EQ(cut.pem, TriState::No);
  EXPECT_EQ(cut.readable, TriState::Yes);
  EXPECT_EQ(cut.first_bytes->size(), 1024u);

  auto small = sniff("abc");
  EXPECT_EQ(small.first_bytes, "abc");
}

TEST(Sniff, MultiByteCharacterCutAtTheWindowEndDisablesPem) {
  const std::string header = "-----BEGIN CERTIFICATE-----\n";
  const std::string pad(1023 - header.size(), 'x');
  // "é" occupies bytes 1023 and 1024: the window ends inside it.
  auto cut = sniff(header + pad + "\xC3\xA9" + "more");
  EXPECT_EQ(cut.pem, TriState::No);
  EXPECT_EQ(cut.first_bytes->size(), 1024u);
  // The same character one byte earlier lies wholly inside the window.
  auto whole = sniff(header + pad.substr(1) + "\xC3\xA9" + "more");
  EXPECT_EQ(whole.pem, TriState::Yes);
}

TEST(Sniff, DerTagAndEmptyFiles) {
  EXPECT_EQ(sniff("\x30").der, TriState::Yes);
  EXPECT_EQ(sniff(std::string("\x30\xFF\x00", 3)).der, TriState::Yes);
  EXPECT_EQ(sniff("\x31").der, TriState::No);
  auto empty = sniff("");
  EXPECT_EQ(empty.readable, TriState::No);
  EXPECT_EQ(empty.pem, TriState::No);
  EXPECT_EQ(empty.der, TriState::No);
  EXPECT_FALSE(empty.first_bytes);
}

TEST(Sniff, ReadsOnlyThePrefixAndRunsOnce) {
  auto s = state(std::string(100'000, '\x30'));
  CachedFileReader<FakeReader> reader{FakeReader(s)};
  FileContext ctx;
  const MatchData& first = populate_match_data("p", reader, ctx);
  EXPECT_EQ(s->reads, 0) << "the sniff must not load the whole file";
  EXPECT_EQ(s->prefix_reads, 1);
  EXPECT_EQ(s->last_prefix_n, kFirstBytesLen);
  const MatchData& second = populate_match_data("p", reader, ctx);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(s->prefix_reads, 1);
  EXPECT_TRUE(match_pem_or_der("p", reader, ctx));
  EXPECT_EQ(s->size_calls, 1);
}

TEST(Sniff, SizeLimitsAndReadFailures) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> size;
    std::optional<quendrel::common::IoError> prefix_error;
    TriState readable;
    bool has_first_bytes;
    int prefix_reads;
  };
  using quendrel::common::IoError;
  const Case cases[] = {
      {"exactly 2^32 bytes", std::uint64_t{1} << 32, std::nullopt, TriState::Yes, true, 1},
      {"one byte more is never read", (std::uint64_t{1} << 32) + 1, std::nullopt, TriState::No, false, 0},
      {"gone before the read", 10, IoError::from_errno(ENOENT), TriState::No, false, 1},
      {"access denied", 10, IoError::from_errno(EACCES), TriState::No, false, 1},
      {"swapped for a fifo", 10, IoError::custom(quendrel::common::IoErrorKind::InvalidInput, "not a regular file"),
       TriState::No, false, 1},
      {"other read error", 10, IoError::from_errno(EIO), TriState::Yes, false, 1},
  };
  for (const auto& c : cases) {
    auto s = state("0123456789");
    s->reported_size = c.size;
    s->prefix_error = c.prefix_error;
    FakeReader reader(s);
    FileContext ctx;
    const MatchData& md = populate_match_data("p", reader, ctx);
    EXPECT_EQ(md.is_readable, c.readable) << c.name;
    EXPECT_EQ(md.first_bytes.has_value(), c.has_first_bytes) << c.name;
    EXPECT_EQ(s->prefix_reads, c.prefix_reads) << c.name;
    if (!c.has_first_bytes) {
      EXPECT_EQ(md.is_pem, TriState::No) << c.name;
      EXPECT_EQ(md.is_der, TriState::No) << c.name;
    }
  }
}

TEST(Sniff, DirectoriesFifosAndMissingPathsAreNotReadable) {
  test_support::TempDir dir;
  const auto fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& path : {dir.path(""), dir.path("missing"), fifo}) {
    CachedFileReader<PosixUncachedFileReader> reader{PosixUncachedFileReader(path)};
    FileContext ctx;
    const MatchData& md = populate_match_data(path, reader, ctx);
    EXPECT_EQ(md.is_readable, TriState::No) << path;
    EXPECT_FALSE(md.first_bytes) << path;
  }
  const auto pem = dir.file("cert.pem", "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n");
  CachedFileReader<PosixUncachedFileReader> reader{PosixUncachedFileReader(pem)};
  FileContext ctx;
  EXPECT_TRUE(match_pem_or_der(pem, reader, ctx));
  EXPECT_EQ(ctx.match_data->is_pem, TriState::Yes);
}

TEST(Sniff, ReadContentsNReportsThePathAndTheError) {
  auto s = state("abcdef");
  s->prefix_error = quendrel::common::IoError::from_errno(EIO);
  FakeReader reader(s);
  auto r = read_contents_n("dir/\"x\"", reader, 1024);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text_form(),
            "MiscError { message: \"Error while extracting 1024 bytes from file \\\"dir/\\\\\\\"x\\\\\\\"\\\": "
            "Input/output error (os error 5)\" }");
  s->prefix_error.reset();
  auto ok = read_contents_n("p", reader, 4);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(engine_test::text(*ok), "abcd");
}

TEST(SharedMatchAndExtract, SniffsAndRecognisesNothing) {
  auto s = state("-----BEGIN CERTIFICATE-----");
  FakeReader reader(s);
  FileContext ctx;
  const SharedMatchAndExtract shared;
  EXPECT_FALSE(shared.matches("p", reader, ctx));
  ASSERT_TRUE(ctx.match_data);
  EXPECT_EQ(ctx.match_data->is_pem, TriState::Yes);
  auto r = shared.extract("p", reader, ctx);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, nullptr);
  EXPECT_EQ(s->reads, 0);
}

}  // namespace
