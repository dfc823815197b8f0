#include "engine/split.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/content_readers.hpp"
#include "engine/sniff.hpp"
#include "model/finding.hpp"
#include "support/fake_reader.hpp"

namespace {

using namespace quendrel::engine;
using engine_test::FakeReader;
using engine_test::state;
using quendrel::engine::ExtractResult;
using quendrel::engine::FileContext;
using quendrel::model::CryptographicMetadata;

std::string hex(const std::string& h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// `depth` SEQUENCEs, each holding the next; the innermost is empty.
std::string nested_sequences(int depth) {
  std::string der;
  for (int i = 0; i < depth; ++i) der = std::string("\x30", 1) + static_cast<char>(der.size()) + der;
  return der;
}

const std::string kPemA = "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n";     // 30 00
const std::string kPemB = "-----BEGIN PRIVATE KEY-----\nAgEB\n-----END PRIVATE KEY-----\n";     // 02 01 01
const std::string kPemJunk = "-----BEGIN CERTIFICATE-----\nAQID\n-----END CERTIFICATE-----\n";  // 01 02 03 ?

const FileContentsData& split_of(const std::string& contents, FileContext& ctx,
                                 std::shared_ptr<engine_test::FakeState>* out = nullptr) {
  auto s = state(contents);
  if (out) *out = s;
  FakeReader reader(s);
  const ExtractData& data = populate_extract_data("p", reader, ctx);
  EXPECT_TRUE(data.populated);
  EXPECT_TRUE(data.contents.has_value());
  return *data.contents;
}

const FileContents& single(const FileContentsData& d) { return std::get<FileContentsData::Single>(d.value).item; }

TEST(Split, OnePemBlock) {
  FileContext ctx;
  const auto& item = single(split_of("preamble\n" + kPemA, ctx));
  const auto* pem = std::get_if<FileContentsPemBlock>(&item);
  ASSERT_NE(pem, nullptr);
  EXPECT_TRUE(pem->complete_der);
  EXPECT_EQ(pem->pem.label, "CERTIFICATE");
  EXPECT_EQ(engine_test::text(pem->pem.contents), std::string("\x30\x00", 2));
}

TEST(Split, SeveralPemBlocksInFileOrder) {
  FileContext ctx;
  const auto& data = split_of(kPemA + kPemB, ctx);
  const auto* list = std::get_if<FileContentsData::List>(&data.value);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->items.size(), 2u);
  const auto& a = std::get<FileContentsPemBlock>(list->items[0]);
  const auto& b = std::get<FileContentsPemBlock>(list->items[1]);
  EXPECT_EQ(a.pem.label, "CERTIFICATE");
  EXPECT_EQ(b.pem.label, "PRIVATE KEY");
  EXPECT_TRUE(b.complete_der);
  EXPECT_EQ(get_all_contents(data).size(), 2u);
  EXPECT_EQ(get_all_contents(data)[0], &list->items[0]);
}

TEST(Split, OneMalformedPemBlockDiscardsEveryBlock) {
  FileContext ctx;
  const std::string bad = "-----BEGIN CERTIFICATE-----\n!!not base64!!\n-----END CERTIFICATE-----\n";
  const auto& item = single(split_of(kPemA + bad, ctx));
  EXPECT_TRUE(std::holds_alternative<RawBytes>(item));
}

TEST(Split, WholeFileReadings) {
  struct Case {
    const char* name;
    std::string contents;
    std::size_t expected_index;  // RawBytes, CompleteDer, PemBlock, NetworkLog
  };
  const std::string der = nested_sequences(3);
  const Case cases[] = {
      {"one DER object", der, 1},
      {"DER plus one trailing byte", der + std::string(1, '\0'), 0},
      {"nesting of 50 levels", nested_sequences(50), 1},
      {"nesting of 51 levels", nested_sequences(51), 0},
      {"length beyond the input", hex("3084FFFFFFFF00"), 0},
      {"eight-byte length", hex("3088FFFFFFFFFFFFFFFF00"), 0},
      {"indefinite length", hex("30800000"), 0},
      {"zeek log with capital keys", "{\"METHOD\":\"GET\"}\n", 3},
      {"text", "just some text\n", 0},
      {"empty file", "", 0},
  };
  for (const auto& c : cases) {
    FileContext ctx;
    const auto& item = single(split_of(c.contents, ctx));
    EXPECT_EQ(item.index(), c.expected_index) << c.name;
  }
}

TEST(Split, ItemsViewTheFileBufferWithoutCopies) {
  FileContext ctx;
  const std::string log = "{\"QUERY\":\"Example.COM\"}\n";
  const auto& item = single(split_of(log, ctx));
  const auto* nl = std::get_if<NetworkLog>(&item);
  ASSERT_NE(nl, nullptr);
  EXPECT_EQ(nl->kind, NetworkLogType::Dns);
  EXPECT_EQ(as_text(nl->bytes), log) << "the bytes as read, not folded";
  EXPECT_EQ(nl->bytes.data(), ctx.extract_data->buffer->data());
}

TEST(Split, RunsOnceAndReadsOnceThroughTheCache) {
  auto s = state(kPemA);
  CachedFileReader<FakeReader> reader{FakeReader(s)};
  FileContext ctx;
  populate_match_data("p", reader, ctx);
  const ExtractData& a = populate_extract_data("p", reader, ctx);
  const ExtractData& b = populate_extract_data("p", reader, ctx);
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(s->reads, 1);
}

TEST(Split, ReadFailureLeavesNoContents) {
  auto s = state(kPemA);
  s->read_failures = 100;
  FakeReader reader(s);
  FileContext ctx;
  const ExtractData& data = populate_extract_data("p", reader, ctx);
  EXPECT_TRUE(data.populated);
  EXPECT_FALSE(data.contents.has_value());
  auto err = read_contents("a\"b", reader);
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().text_form(),
            "ContentReaderError { message: \"Error while extracting contents from \\\"a\\\\\\\"b\\\"\", cause: " +
                s->error.text_form() + " }");
}

TEST(GetValidDerForPubPrivKey, OnlyPkcs8AndSpkiInCompleteDer) {
  const std::string key32(32, '\x11');
  const std::string spki = hex("302a300506032b6570032100") + key32;
  const std::string pkcs8 = hex("302e020100300506032b657004220420") + key32;
  // PKCS#1 RSAPrivateKey shape: a SEQUENCE of nine INTEGERs.
  std::string pkcs1 = hex("020100");
  for (int i = 0; i < 8; ++i) pkcs1 += hex("020101");
  pkcs1 = std::string("\x30", 1) + static_cast<char>(pkcs1.size()) + pkcs1;

  const auto der_item = [](const std::string& s) -> FileContents { return CompleteDer{as_bytes(s)}; };
  const FileContents items[] = {der_item(spki), der_item(pkcs8), der_item(pkcs1), RawBytes{as_bytes(spki)}};
  EXPECT_EQ(get_valid_der_for_pub_priv_key(items[0]).value().data(), as_bytes(spki).data());
  EXPECT_TRUE(get_valid_der_for_pub_priv_key(items[1]).has_value());
  EXPECT_FALSE(get_valid_der_for_pub_priv_key(items[2]).has_value());
  EXPECT_FALSE(get_valid_der_for_pub_priv_key(items[3]).has_value());

  FileContentsPemBlock block;
  block.pem.label = "PUBLIC KEY";
  block.pem.contents.assign(spki.begin(), spki.end());
  block.complete_der = true;
  FileContents pem = block;
  auto got = get_valid_der_for_pub_priv_key(pem);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(as_text(*got), spki);
  std::get<FileContentsPemBlock>(pem).complete_der = false;
  EXPECT_FALSE(get_valid_der_for_pub_priv_key(pem).has_value());
}

// A finding that tells which item it came from.
quendrel::engine::Finding marked(std::uint8_t mark) {
  quendrel::model::SymmetricKeyMetadata key{};
  key.fingerprint = quendrel::common::Bytes{mark};
  return std::make_unique<quendrel::model::OnPremCryptographicMetadata>(
      CryptographicMetadata{CryptographicMetadata::SymmetricKey{key}});
}

std::uint8_t mark_of(const CryptographicMetadata& m) {
  return std::get<CryptographicMetadata::SymmetricKey>(m.value).value.fingerprint->at(0);
}

// Marks each PEM block by its first decoded byte; fails on CERTIFICATE
// blocks, finds nothing in PRIVATE KEY blocks, and answers a network finding
// for EC blocks.
ExtractResult operation(std::string_view, const FileContents& c) {
  const auto* pem = std::get_if<FileContentsPemBlock>(&c);
  if (!pem) return marked(0);
  if (pem->pem.label == "CERTIFICATE") return std::unexpected(quendrel::engine::misc_error("bad"));
  if (pem->pem.label == "PRIVATE KEY") return quendrel::engine::Finding{};
  if (pem->pem.label == "EC PARAMETERS") {
    return std::make_unique<quendrel::model::OnPremCryptographicMetadata>(
        quendrel::model::CryptographicNetworkMetadata{});
  }
  return marked(pem->pem.contents.at(0));
}

std::string block(const std::string& label, const std::string& b64) {
  return "-----BEGIN " + label + "-----\n" + b64 + "\n-----END " + label + "-----\n";
}

struct MarkingExtractor {
  static ExtractResult operation(std::string_view p, const FileContents& c) { return ::operation(p, c); }
};

TEST(ExtractDefault, FoldsItemResults) {
  struct Case {
    const char* name;
    std::string contents;
    std::vector<std::uint8_t> marks;  // empty: no finding; one: that finding; more: Multiple in order
  };
  const Case cases[] = {
      {"one finding", block("KEY", "BQ=="), {5}},
      {"multiple in item order", block("KEY", "Bw==") + block("KEY", "Aw==") + block("KEY", "CQ=="), {7, 3, 9}},
      {"errors, empty results and network findings dropped",
       block("CERTIFICATE", "MAA=") + block("KEY", "Bg==") + block("PRIVATE KEY", "AgEB") +
           block("EC PARAMETERS", "BggqhkjOPQMBBw==") + block("KEY", "CA=="),
       {6, 8}},
      {"all dropped", block("CERTIFICATE", "MAA=") + block("PRIVATE KEY", "AgEB"), {}},
      {"single raw item", "text", {0}},
  };
  for (const auto& c : cases) {
    FakeReader reader(state(c.contents));
    FileContext ctx;
    auto r = extract_default<MarkingExtractor>("p", reader, ctx);
    ASSERT_TRUE(r.has_value()) << c.name;
    if (c.marks.empty()) {
      EXPECT_EQ(*r, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(*r, nullptr) << c.name;
    const auto* file = (*r)->as_file_metadata();
    ASSERT_NE(file, nullptr) << c.name;
    std::vector<std::uint8_t> got;
    if (const auto* multi = std::get_if<CryptographicMetadata::Multiple>(&file->value)) {
      for (const auto& m : multi->value) got.push_back(mark_of(m));
      EXPECT_GT(c.marks.size(), 1u) << c.name;
    } else {
      got.push_back(mark_of(*file));
    }
    EXPECT_EQ(got, c.marks) << c.name;
  }
}

TEST(ExtractDefault, UnreadableFileGivesNoFindingWithoutCallingTheOperation) {
  auto s = state("x");
  s->read_failures = 100;
  FakeReader reader(s);
  FileContext ctx;
  int calls = 0;
  auto r = extract_default_with("p", reader, ctx, [&](std::string_view, const FileContents&) -> ExtractResult {
    ++calls;
    return marked(1);
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, nullptr);
  EXPECT_EQ(calls, 0);
}

}  // namespace
