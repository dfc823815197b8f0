#include "engine/pem.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quendrel::engine::PemBlock;
using quendrel::engine::split_pem_segments_raw;
using Bytes = std::vector<std::uint8_t>;

auto split(std::string_view text) {
  return split_pem_segments_raw(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// RFC 8410 section 10.3.
constexpr std::string_view kRfc8410Pem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MHICAQEwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
    "oB8wHQYKKoZIhvcNAQkJFDEPDA1DdXJkbGUgQ2hhaXJzgSEAGb9ECWmEzf6FQbrB\n"
    "Z9w7lshQhqowtrbLDFw4rXAxZuE=\n"
    "-----END PRIVATE KEY-----\n";

TEST(PemSplit, OneBlockDecodesItsBody) {
  auto blocks = split(kRfc8410Pem);
  ASSERT_TRUE(blocks) << blocks.error();
  ASSERT_EQ(blocks->size(), 1u);
  const PemBlock& b = (*blocks)[0];
  EXPECT_EQ(b.label, "PRIVATE KEY");
  EXPECT_EQ(b.headers, "");
  ASSERT_EQ(b.contents.size(), 116u);
  EXPECT_EQ(b.contents[0], 0x30);
  EXPECT_EQ(b.contents[1], 0x72);
  EXPECT_EQ(b.contents.back(), 0xE1);
}

TEST(PemSplit, SeveralBlocksInOrderWithTextAroundThem) {
  const std::string text =
      "Bag Attributes\n    friendlyName: x\n"
      "-----BEGIN CERTIFICATE-----\nZm9v\n-----END CERTIFICATE-----\n"
      "some notes -----BEGIN NOT A BLOCK-----\n"
      "\n\n"
      "-----BEGIN X509 CRL-----\nYmFy\nYmF6\n-----END X509 CRL-----\n"
      "trailing text\n"
      "-----BEGIN EMPTY-----\n-----END EMPTY-----\n";
  auto blocks = split(text);
  ASSERT_TRUE(blocks) << blocks.error();
  ASSERT_EQ(blocks->size(), 3u);
  EXPECT_EQ((*blocks)[0], (PemBlock{"CERTIFICATE", "", bytes_of("foo")}));
  EXPECT_EQ((*blocks)[1], (PemBlock{"X509 CRL", "", bytes_of("barbaz")}));
  EXPECT_EQ((*blocks)[2], (PemBlock{"EMPTY", "", {}}));
}

TEST(PemSplit, ToleratesLineEndingsAndWhiteSpace) {
  const std::pair<std::string_view, std::string_view> variants[] = {
      {"CRLF", "-----BEGIN A-----\r\nZm9v\r\nYmFy\r\n-----END A-----\r\n"},
      {"CR", "-----BEGIN A-----\rZm9v\rYmFy\r-----END A-----\r"},
      {"indented", "  -----BEGIN A-----\n\tZm9v\n  YmFy\n  -----END A-----  \n"},
      {"trailing blanks", "-----BEGIN A----- \nZm9v \t\nYmFy\n-----END A-----\t"},
      {"blank lines and inner spaces", "-----BEGIN A-----\n\nZm 9v\n\n Ym Fy \n\n-----END A-----"},
      {"one long line", "-----BEGIN A-----\nZm9vYmFy\n-----END A-----"},
      {"unpadded body", "-----BEGIN A-----\nZm9vYmE\n-----END A-----"},
      {"byte-order mark", "\xEF\xBB\xBF-----BEGIN A-----\nZm9vYmFy\n-----END A-----\n"},
  };
  for (const auto& [name, text] : variants) {
    auto blocks = split(text);
    ASSERT_TRUE(blocks) << name << ": " << blocks.error();
    ASSERT_EQ(blocks->size(), 1u) << name;
    EXPECT_EQ((*blocks)[0].label, "A") << name;
    const Bytes want = std::string_view(name) == "unpadded body" ? bytes_of("fooba") : bytes_of("foobar");
    EXPECT_EQ((*blocks)[0].contents, want) << name;
  }
}

TEST(PemSplit, OneMalformedBlockFailsTheWholeSplit) {
  const std::string good = "-----BEGIN CERTIFICATE-----\nZm9v\n-----END CERTIFICATE-----\n";
  const std::pair<std::string_view, std::string> cases[] = {
      {"body not base64", good + "-----BEGIN KEY-----\nZm9v!!\n-----END KEY-----\n"},
      {"bad padding", good + "-----BEGIN KEY-----\nZm9=v\n-----END KEY-----\n"},
      {"another END label", good + "-----BEGIN KEY-----\nZm9v\n-----END CERTIFICATE-----\n"},
      {"END label differs in case", "-----BEGIN KEY-----\nZm9v\n-----END key-----\n" + good},
      {"no END line", good + "-----BEGIN KEY-----\nZm9v\n"},
      {"BEGIN inside a block", "-----BEGIN KEY-----\nZm9v\n" + good},
      {"malformed END line", "-----BEGIN KEY-----\nZm9v\n-----END KEY----\n"},
      {"text after the END line", "-----BEGIN KEY-----\nZm9v\n-----END KEY----- x\n"},
      {"checksum not last", "-----BEGIN KEY-----\nZm9v\n=Zm9v\nZm9v\n-----END KEY-----\n"},
      {"header after the body", "-----BEGIN KEY-----\nZm9v\nName: v\n-----END KEY-----\n"},
  };
  for (const auto& [name, text] : cases) {
    auto blocks = split(text);
    ASSERT_FALSE(blocks) << name;
    EXPECT_NE(blocks.error().find("KEY"), std::string::npos) << name << ": " << blocks.error();
  }
}

TEST(PemSplit, KeepsEncapsulatedHeaders) {
  const std::string_view text =
      "-----BEGIN RSA PRIVATE KEY-----\n"
      "Proc-Type: 4,ENCRYPTED\n"
      "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n"
      "\n"
      "Zm9vYmFy\n"
      "-----END RSA PRIVATE KEY-----\n";
  auto blocks = split(text);
  ASSERT_TRUE(blocks) << blocks.error();
  ASSERT_EQ(blocks->size(), 1u);
  EXPECT_EQ((*blocks)[0].headers, "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ((*blocks)[0].contents, bytes_of("foobar"));
}

TEST(PemSplit, ReadsOpenPgpArmourAndDropsItsChecksum) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"headers and checksum",
       "-----BEGIN PGP PUBLIC KEY BLOCK-----\n"
       "Version: GnuPG v2\n"
       "Comment: test key\n"
       "\n"
       "Zm9v\n"
       "YmFy\n"
       "=Ab+/\n"
       "-----END PGP PUBLIC KEY BLOCK-----\n"},
      {"no headers", "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nZm9vYmFy\n=ABCD\n-----END PGP PUBLIC KEY BLOCK-----\n"},
      {"no checksum", "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nZm9vYmFy\r\n-----END PGP PUBLIC KEY BLOCK-----\r\n"},
  };
  for (const auto& [name, text] : cases) {
    auto blocks = split(text);
    ASSERT_TRUE(blocks) << name << ": " << blocks.error();
    ASSERT_EQ(blocks->size(), 1u) << name;
    EXPECT_EQ((*blocks)[0].label, "PGP PUBLIC KEY BLOCK") << name;
    EXPECT_EQ((*blocks)[0].contents, bytes_of("foobar")) << name;
  }
  EXPECT_EQ((*split(cases[0].second))[0].headers, "Version: GnuPG v2\nComment: test key");

  // Multi-part message labels hold a comma and a slash.
  auto parts = split("-----BEGIN PGP MESSAGE, PART 1/2-----\n\nZm9v\n-----END PGP MESSAGE, PART 1/2-----\n");
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_EQ((*parts)[0].label, "PGP MESSAGE, PART 1/2");
}

TEST(PemSplit, TextWithoutBoundariesGivesNoBlocks) {
  const std::string binary("\x30\x82\x01\x00\x00\xFF-----BEGIN\x00\x01", 14);
  const std::string_view cases[] = {
      "",
      "hello world\n",
      "-----BEGIN CERTIFICATE\nZm9v\n-----END CERTIFICATE\n",
      "x-----BEGIN CERTIFICATE-----\nZm9v\n-----END CERTIFICATE-----\n",
      "-----BEGIN  TWO SPACES-----\nZm9v\n-----END  TWO SPACES-----\n",
      "-----BEGIN BAD--LABEL-----\nZm9v\n-----END BAD--LABEL-----\n",
      "-----BEGIN-----\n-----END-----\n",
      "x\xEF\xBB\xBF-----BEGIN A-----\nZm9v\n-----END A-----\n",  // a mark only counts at the start
      binary,
  };
  for (std::string_view text : cases) {
    auto blocks = split(text);
    ASSERT_TRUE(blocks) << text << ": " << blocks.error();
    EXPECT_TRUE(blocks->empty()) << text;
  }
}

// Every line-end form, truncation and near-boundary, each with the exact
// blocks or the exact error the split gives.
TEST(PemSplit, OddAndTruncatedInputsGiveExactlyTheseResults) {
  struct Block {
    std::string_view label;
    std::string_view contents;
  };
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<Block> blocks;
    std::string_view error;  // empty: the split succeeds
  };
  std::string dashes;
  for (int i = 0; i < 2000; ++i) dashes += i % 3 ? "---------- -----BEGIN\n" : "-----BEGIN x\r";
  const Case cases[] = {
      {"BEGIN line at the very end", "-----BEGIN A-----", {}, "PEM block \"A\" has no END line"},
      {"BEGIN line and a CR at the end", "-----BEGIN A-----\r", {}, "PEM block \"A\" has no END line"},
      {"cut inside the BEGIN line", "-----BEGIN A---", {}, ""},
      {"cut after the marker", "text\n-----BEGIN", {}, ""},
      {"cut inside the END line", "-----BEGIN A-----\nZm9v\n-----END A--", {}, "malformed END line in PEM block \"A\""},
      {"no line end after END", "-----BEGIN A-----\nZm9v\n-----END A-----", {{"A", "foo"}}, ""},
      {"mixed line ends", "-----BEGIN A-----\r\n Zm9v\rYmFy\n-----END A-----\r", {{"A", "foobar"}}, ""},
      {"CR CRLF and LF CR", "-----BEGIN A-----\r\r\nZm9v\n\r-----END A-----", {{"A", "foo"}}, ""},
      {"after a CR-ended line", "text\r-----BEGIN A-----\rZm9v\r-----END A-----", {{"A", "foo"}}, ""},
      {"text and blanks before BEGIN", "x \t-----BEGIN A-----\nZm9v\n-----END A-----\n", {}, ""},
      {"six hyphens", "------BEGIN A-----\nZm9v\n-----END A-----\n", {}, ""},
      {"four hyphens", "----BEGIN A-----\nZm9v\n-----END A-----\n", {}, ""},
      {"short texts around B", "B\n-B\n----B\nBEGIN\n", {}, ""},
      {"marker twice", "-----BEGIN-----BEGIN A-----\nZm9v\n-----END A-----\n", {}, ""},
      {"mark and blanks", "\xEF\xBB\xBF  -----BEGIN A-----\nZm9v\n-----END A-----", {{"A", "foo"}}, ""},
      {"label not ASCII", "-----BEGIN \xFF-----\nZm9v\n-----END \xFF-----\n", {}, ""},
      {"next BEGIN on the END line",
       "-----BEGIN A-----\nZm9v\n-----END A----------BEGIN B-----\nYmFy\n-----END B-----\n",
       {},
       "malformed END line in PEM block \"A\""},
      {"NUL body",
       std::string("-----BEGIN A-----\n\0\n-----END A-----\n", 35),
       {},
       "PEM block \"A\" has a body that is not base64"},
      {"hyphens as the body",
       "-----BEGIN A-----\n-----\n-----END A-----\n",
       {},
       "PEM block \"A\" has a body that is not base64"},
      {"BEGIN lookalike in the body",
       "-----BEGIN A-----\nZm9v\n-----BEGINNING\n-----END A-----\n",
       {},
       "PEM block \"A\" has no END line before the next BEGIN"},
      {"many hyphens around blocks",
       dashes + "-----BEGIN A-----\nZm9v\n-----END A-----\n" + dashes + "\n-----BEGIN B-----\nYmFy\n-----END B-----\n" +
           dashes,
       {{"A", "foo"}, {"B", "bar"}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto blocks = split(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(blocks);
      EXPECT_EQ(blocks.error(), c.error);
      continue;
    }
    ASSERT_TRUE(blocks) << blocks.error();
    ASSERT_EQ(blocks->size(), c.blocks.size());
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ((*blocks)[i].label, c.blocks[i].label);
      EXPECT_EQ((*blocks)[i].contents, bytes_of(c.blocks[i].contents));
    }
  }
}

}  // namespace
