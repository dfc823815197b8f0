// The network-log stream: a log read from its file in chunks gives exactly
// the records of the log read whole, a failing line ends it, and a file that
// holds a PEM block is split first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "common/render.hpp"
#include "engine/content_readers.hpp"
#include "engine/contracts.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"
#include "model/scanned_object.hpp"
#include "network/network_log.hpp"
#include "network/zeek_log_reader.hpp"
#include "support/temp_dir.hpp"

namespace {

using quendrel::common::IoError;
using quendrel::common::Result;
using quendrel::engine::ContentReader;
using quendrel::engine::FileContext;
using quendrel::network::NetworkLogMatchAndExtract;

// A file in memory, read at an offset as a file is. From its `fail_pass`th
// read from the start on (the pre-pass is the first, the stream the second),
// the bytes from `fail_from` on cannot be read: a read that reaches them
// stops short, one that starts there fails.
class ChunkReader final : public ContentReader {
 public:
  // Checks the chunked stream from extract_stream against the whole-text reader: drain() pulls
  // every part of a stream at a chosen chunk size and renders records and errors as strings,
  // whole() renders extract_from_zeek_log on the same text, and the tests require the two lists to
  // agree. ChunkReader is an in-memory ContentReader that counts whole reads, offset reads and
  // releases, so tests can assert a log was read in pieces, and it injects an I/O error at an
  // offset from a chosen pass on. Each read at offset 0 starts a pass. Other tests cover files
  // holding PEM blocks and where a PEM BEGIN counts as starting a line.
  explicit ChunkReader(std::string text) : text_(std::move(text)) {}

  void fail_from(std::uint64_t offset, int pass) {
    fail_from_ = offset;
    fail_pass_ = pass;
  }
  int whole_reads() const { return whole_reads_; }
  int offset_reads() const { return offset_reads_; }
  int releases() const { return releases_; }
  // Releases are only counted; the text stays readable afterwards.
  void release_contents() override { ++releases_; }

  Result<quendrel::engine::ByteChunk, IoError> read() override {
    ++whole_reads_;
    // A whole read copies the text into a new shared buffer; whole_reads_ lets tests see that the
    // file was loaded entirely.
    return std::make_shared<const quendrel::platform::ByteBuffer>(text_.begin(), text_.end());
  }
  // Prefix reads are not counted, and n is clamped to the text size.
  Result<quendrel::common::Bytes, IoError> read_prefix(std::size_t n) override {
    return quendrel::common::Bytes(text_.begin(),
                                   text_.begin() + static_cast<std::ptrdiff_t>(std::min(n, text_.size())));
  }
  Result<std::size_t, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    ++offset_reads_;
    // Passes are counted from 1, so the first read at offset 0 makes pass_ 1, the second makes it
    // 2.
    if (offset == 0) ++pass_;
    std::uint64_t end = text_.size();
    // Until pass_ reaches fail_pass_ the whole text stays readable.
    if (fail_from_ && pass_ >= fail_pass_) {
      // EIO is what the expected error text shows as Os code 5.
      if (offset >= *fail_from_) return std::unexpected(IoError::from_errno(EIO));
      // A read starting before the failing offset is clamped to stop there and returns fewer bytes
      // than asked.
      end = std::min(end, *fail_from_);
    }
    // Returning 0 bytes at or past the end marks end of file.
    if (offset >= end) return std::size_t{0};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), end - offset));
    std::memcpy(out.data(), text_.data() + offset, n);
    return n;
  }
  Result<std::optional<std::uint64_t>, IoError> size() override { return std::optional<std::uint64_t>(text_.size()); }
  Result<quendrel::model::Permissions, IoError> permissions() override { return quendrel::model::Permissions{}; }
  Result<quendrel::engine::FileTime, IoError> modification_date_time() override { return quendrel::engine::FileTime{}; }

 private:
  std::string text_;
  std::optional<std::uint64_t> fail_from_;
  int fail_pass_ = 1;
  int pass_ = 0;
  int whole_reads_ = 0;
  int offset_reads_ = 0;
  int releases_ = 0;
};

// How a part shows in these tests: a record as its text form (or, with
// `short_records`, its variant and uid), a failure as "error: " and its text
// form.
std::vector<std::string> drain(ContentReader& reader, FileContext& context, std::size_t chunk,
                               bool short_records = false) {
  // The extractor is built with the chunk size under test, and a new one is made per drain.
  const NetworkLogMatchAndExtract extractor(chunk);
  auto stream = extractor.extract_stream("logs/a.log", reader, context);
  std::vector<std::string> out;
  // next() gives an empty value when the stream ends; an error part is recorded and draining goes
  // on, so any parts after an error show too.
  while (auto part = stream->next()) {
    if (!*part) {
      out.push_back("error: " + part->error().text_form());
      continue;
    }
    // Each successful part must hold an object whose network metadata has exactly one record.
    EXPECT_TRUE(**part);
    const auto* network = (**part)->as_network_metadata();
    EXPECT_TRUE(network != nullptr && network->zeek.size() == 1);
    if (network == nullptr) continue;
    for (const auto& record : network->zeek) {
      if (!short_records) {
        out.push_back(quendrel::common::to_text(record));
        continue;
      }
      // The short form is the variant name plus the uid when present, so x509 records, which have
      // no uid, show just "ZeekX509".
      std::string shown(record.variant_name());
      std::visit(
          [&shown](const auto& r) {
            if (r.log_metadata.uid) shown += " " + *r.log_metadata.uid;
          },
          record.record);
      out.push_back(shown);
    }
  }
  return out;
}

// The records of the log read whole from memory.
std::vector<std::string> whole(const std::string& text) {
  auto r = NetworkLogMatchAndExtract::extract_from_zeek_log(quendrel::engine::as_bytes(text));
  EXPECT_TRUE(r.has_value()) << r.error().text_form();
  std::vector<std::string> out;
  if (!r || !*r) return out;
  for (const auto& record : (*r)->as_network_metadata()->zeek) out.push_back(quendrel::common::to_text(record));
  return out;
}

std::string dns(const std::string& uid, const std::string& query = "q") {
  return R"({"ts":1700000000.5,"uid":")" + uid +
         R"(","id.orig_h":"10.0.0.5","id.resp_h":"10.0.0.53","id.orig_p":53000,"id.resp_p":53,"proto":"udp","query":")" +
         query + R"("})";
}

// From one byte, which puts every line end, CRLF and multi-byte character across a seam, up to 1
// MiB (1,048,576 bytes), which holds each test log in one read.
const std::size_t kChunkSizes[] = {1, 2, 3, 5, 8, 64, std::size_t{1} << 20};

TEST(NetworkLogStream, FileReadInChunksGivesTheRecordsOfTheWholeText) {
  // The 5000-byte query makes this line longer than every chunk size but the largest, so it must
  // be built up from several reads.
  const std::string long_line = dns("long", std::string(5000, 'X'));
  struct Row {
    std::string name;
    std::string log;
    std::size_t records;
  };
  // The record count is checked against the whole-text result first, so both sides cannot agree on
  // an empty list by mistake. Rows include invalid UTF-8 cut mid-character, a sigma whose word
  // ends within the line, a last line without LF, and an array line accepted after an object line
  // has decided the kind.
  const std::vector<Row> rows = {
      {"crlf, blank and padded lines", "\r\n  " + dns("C1") + " \t\r\n\r\n\u3000" + dns("C2") + "\u2003\n", 2},
      {"keys in capitals",
       R"({"TS":1,"UID":"C1x9","ID.ORIG_H":"10.0.0.5","ID.RESP_H":"10.0.0.53","ID.ORIG_P":53000,"ID.RESP_P":53,"QUERY":"INTRANET"})"
       "\n",
       1},
      {"full Unicode lower-casing, final sigma within the line",
       dns("ÀΣ", "ΟΔΟΣ İ ΣΑ ẞ") + "\n" + dns("ΑΣΑΣ", "ΑΣ.ΣΑ") + "\n", 2},
      {"invalid UTF-8 becomes replacement characters",
       dns("A\xff", "b\xe2\x82") + "\n" + dns("\xc3", "\xf0\x9f\x98") + "\n", 2},
      {"decision on the tenth line", std::string(9, '\n') + dns("c") + "\n" + dns("d"), 2},
      {"no decision on the eleventh line", std::string(10, '\n') + dns("c"), 0},
      {"a line longer than the chunks, the last without LF", dns("a") + "\n" + long_line + "\n" + dns("b"), 3},
      {"array lines after the deciding line",
       dns("a") + "\n" + R"([1,"b","10.0.0.1","10.0.0.2",1,53,"udp","q"])" + "\n", 2},
      {"two tls lines",
       R"({"ts":1,"uid":"Ct1","id.orig_h":"192.0.2.1","id.resp_h":"2001:db8::1","id.orig_p":50000,"id.resp_p":443,"version":"TLSv12","cipher":"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256","curve":"secp256r1"})"
       "\n"
       R"({"ts":2.5,"uid":"Ct2","id.orig_h":"192.0.2.1","id.resp_h":"192.0.2.2","id.orig_p":50001,"id.resp_p":443,"cipher":"TLS_DHE_DSS_WITH_CAMELLIA_256_CBC_SHA"})",
       2},
      {"x509",
       R"({"ts":1700000000,"fingerprint":"AB:CD","certificate.subject":"CN=Täst, O=Örg","certificate.not_valid_before":1,"certificate.not_valid_after":2,"san.dns":["A.Example"]})",
       1},
      {"empty text", "", 0},
      {"only blank lines", "  \n\n\r\n", 0},
  };
  test_support::TempDir dir("quendrel-net-stream");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> want = whole(row.log);
    ASSERT_EQ(want.size(), row.records);
    for (const std::size_t chunk : kChunkSizes) {
      SCOPED_TRACE(chunk);
      ChunkReader reader(row.log);
      FileContext context;
      EXPECT_EQ(drain(reader, context, chunk), want);
      // Read from the file itself, never whole.
      EXPECT_EQ(reader.whole_reads(), 0);
    }
    // The same through the readers of real files.
    const std::string path = dir.file("log", row.log);
    quendrel::engine::CachedFileReader<quendrel::engine::PosixUncachedFileReader> file{
        quendrel::engine::PosixUncachedFileReader(path)};
    FileContext context;
    // is_cached() staying false shows the stream never filled the reader's cache.
    EXPECT_EQ(drain(file, context, 3), want);
    EXPECT_FALSE(file.is_cached());
  }
}

TEST(NetworkLogStream, AFailingLineEndsTheLog) {
  const std::string x509 =
      R"({"ts":1,"fingerprint":"ab","certificate.not_valid_before":2,"certificate.not_valid_after":3})";
  const std::string http =
      R"({"ts":3,"uid":"h1","id.orig_h":"10.1.1.1","id.resp_h":"10.1.1.2","id.orig_p":1,"id.resp_p":80,"method":"get"})";
  // Fourteen lines: a read failure within the first ten, which decide the
  // kind, comes before any record.
  std::string fourteen;
  std::vector<std::string> twelve_records;
  // Uids u10 to u23 all have two digits, so every line has the same length and offsets can be
  // computed from dns("u10").size().
  for (int i = 10; i < 24; ++i) {
    fourteen += dns("u" + std::to_string(i)) + "\n";
    if (i < 22) twelve_records.push_back("ZeekDns u" + std::to_string(i));
  }
  // (line length + 1) * 12 is where the thirteenth line starts; 10 bytes in falls inside it, so
  // twelve whole lines give records and the next read fails.
  const std::uint64_t in_thirteenth = (dns("u10").size() + 1) * 12 + 10;
  std::vector<std::string> twelve_then_error = twelve_records;
  const std::string read_error =
      "error: ContentReaderError { message: \"Error while extracting contents from \\\"logs/a.log\\\"\", cause: Os { "
      "code: 5, kind: Other, message: \"Input/output error\" } }";
  twelve_then_error.push_back(read_error);
  struct Row {
    std::string name;
    std::string log;
    std::vector<std::string> want;
    std::optional<std::uint64_t> fail_from = std::nullopt;
    int fail_pass = 2;
  };
  const std::vector<Row> rows = {
      {"a bad line after records, blank lines counted",
       dns("u1") + "\n" + dns("u2") + "\n\n  \r\n" + R"({"ts":1,"uid":)" + "\n" + dns("u6") + "\n",
       {"ZeekDns u1", "ZeekDns u2",
        "error: NetworkLogError { message: \"Error parsing DNS log\", cause: LogLineError { path: \"logs/a.log\", line: 5, cause: "
        "RecordReadError { message: \"UnexpectedEnd at offset 14\" } } }"}},
      {"the first record line bad: nothing at all",
       "\n" + std::string(R"({"query":"x"})") + "\n" + dns("u2") + "\n",
       {}},
      {"a cut last line (a log being written)",
       dns("u1") + "\n" + dns("u2") + "\n" + dns("u3").substr(0, 40),
       {"ZeekDns u1", "ZeekDns u2",
        "error: NetworkLogError { message: \"Error parsing DNS log\", cause: LogLineError { path: \"logs/a.log\", line: 3, cause: "
        "RecordReadError { message: \"UnexpectedEnd at offset 40\" } } }"}},
      {"a line that does not convert",
       x509 + "\n" +
           R"({"ts":1,"fingerprint":"ab:zz","certificate.not_valid_before":2,"certificate.not_valid_after":3})" + "\n" +
           x509,
       {"ZeekX509",
        "error: NetworkLogError { message: \"Failed to convert X509 metadata\", cause: LogLineError { path: \"logs/a.log\", line: 2, cause: "
        "InvalidHexCharacter { c: 'z', index: 2 } } }"}},
      {"a bad line's values are not shown",
       http + "\n" + R"({"ts":3,"uid":"h2","id.orig_h":"10.1.1.1","password":["Hunter2"]})",
       {"ZeekHttp h1",
        "error: NetworkLogError { message: \"Invalid JSON in Http log\", cause: LogLineError { path: \"logs/a.log\", line: 2, cause: "
        "RecordReadError { message: \"invalid type: sequence, expected a string\" } } }"}},
      {"a read failure midway", fourteen, twelve_then_error, in_thirteenth},
      {"a read failure before any record", fourteen, {}, (dns("u10").size() + 1) * 9 + 10},
      {"a read failure in the look for PEM blocks", fourteen, {}, in_thirteenth, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::size_t chunk : {std::size_t{2}, std::size_t{1} << 20}) {
      SCOPED_TRACE(chunk);
      ChunkReader reader(row.log);
      if (row.fail_from) reader.fail_from(*row.fail_from, row.fail_pass);
      FileContext context;
      const auto parts = drain(reader, context, chunk, true);
      EXPECT_EQ(parts, row.want);
      // Every part, error text included, is searched for the password value.
      for (const auto& part : parts) EXPECT_EQ(part.find("hunter2"), std::string::npos) << part;
    }
  }
}

// Encodes the log in standard base64 and wraps the body at 64 characters per line between BEGIN
// LOG and END LOG lines, each ending in LF.
std::string pem_block(const std::string& log) {
  const std::string body = quendrel::common::base64_encode(quendrel::engine::as_bytes(log),
                                                           quendrel::common::Base64Alphabet::Standard, true);
  std::string out = "-----BEGIN LOG-----\n";
  for (std::size_t i = 0; i < body.size(); i += 64) out += body.substr(i, 64) + "\n";
  return out + "-----END LOG-----\n";
}

TEST(NetworkLogStream, AFileWithAPemBlockIsSplitFirst) {
  struct Row {
    std::string name;
    std::string file;
    std::vector<std::string> want;
    bool split;  // read whole and split, not read in chunks
  };
  // When a block is present the text outside it is ignored and the file is read whole once to
  // split it; a BEGIN inside a JSON value does not start a line, so that file streams with no
  // whole read. In the third row a bad second line ends only the first block, the second block's
  // bad first record line gives nothing, and the third block reads normally.
  const std::vector<Row> rows = {
      {"a dns log, then a block: only the block's log is read",
       dns("out1") + "\n" + dns("out2") + "\n  " + pem_block(dns("in1") + "\n" + dns("in2")),
       {"ZeekDns in1", "ZeekDns in2"},
       true},
      {"a BEGIN inside a value starts no block",
       dns("out1", "-----BEGIN LOG-----") + "\n" + dns("out2") + "\n",
       {"ZeekDns out1", "ZeekDns out2"},
       false},
      {"each block its own log: a failure ends only its own",
       dns("out") + "\n" + pem_block(dns("a1") + "\n{\"ts\":\n" + dns("a3")) +
           pem_block("{\"query\":\"x\"}\n" + dns("b2")) + pem_block(dns("c1")),
       {"ZeekDns a1",
        "error: NetworkLogError { message: \"Error parsing DNS log\", cause: LogLineError { path: \"logs/a.log\", line: 2, cause: "
        "RecordReadError { message: \"UnexpectedEnd at offset 6\" } } }",
        "ZeekDns c1"},
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every chunk size puts the BEGIN across a seam somewhere.
    for (std::size_t chunk = 1; chunk <= 12; ++chunk) {
      SCOPED_TRACE(chunk);
      ChunkReader reader(row.file);
      FileContext context;
      EXPECT_EQ(drain(reader, context, chunk, true), row.want);
      EXPECT_EQ(reader.whole_reads(), row.split ? 1 : 0);
    }
  }

  // A file the file extractors have split already: a split into PEM blocks
  // is read from its blocks, which keep the contents; a split whose one item
  // is the file itself lets the contents go and reads the file in pieces.
  struct Split {
    std::string name;
    std::string file;
    std::string want;
    bool pieces;
  };
  for (const auto& row : {Split{"blocks", pem_block(dns("in1")), "ZeekDns in1", false},
                          Split{"the file itself", dns("s1") + "\n", "ZeekDns s1", true}}) {
    SCOPED_TRACE(row.name);
    ChunkReader reader(row.file);
    FileContext context;
    // populate_extract_data runs the engine's split before the stream, leaving its result in
    // context.extract_data.
    quendrel::engine::populate_extract_data("logs/a.log", reader, context);
    EXPECT_EQ(drain(reader, context, 4, true), (std::vector<std::string>{row.want}));
    // In both rows the one whole read is the split's own; the stream adds none.
    EXPECT_EQ(reader.whole_reads(), 1);
    EXPECT_EQ(reader.offset_reads() > 0, row.pieces);
    EXPECT_EQ(reader.releases(), row.pieces ? 1 : 0);
    EXPECT_EQ(context.extract_data == nullptr, row.pieces);
  }
}

TEST(NetworkLogStream, PemBeginAtALineStartAsTheSplitterHasIt) {
  struct Row {
    std::string name;
    std::string text;
    bool want;
  };
  // A BEGIN counts at the start of the text, after CR or LF followed only by space, tab, VT or FF,
  // or after a byte-order mark that opens the file plus such blanks. Exactly five hyphens must
  // come first and the word must be complete; a no-break space does not count as blank.
  const std::vector<Row> rows = {
      {"at the start", "-----BEGIN X-----", true},
      {"after LF", "{}\n-----BEGIN X", true},
      {"after CR", "{}\r-----BEGIN X", true},
      {"after space, tab, VT and FF", "{}\n \t\v\f-----BEGIN", true},
      {"after a byte-order mark opening the file", "\xEF\xBB\xBF-----BEGIN", true},
      {"after a byte-order mark and blanks", "\xEF\xBB\xBF  \t-----BEGIN", true},
      {"a byte-order mark elsewhere", "\n\xEF\xBB\xBF-----BEGIN", false},
      {"after other text", "{}\n x-----BEGIN", false},
      {"after a no-break space", "{}\n\xC2\xA0-----BEGIN", false},
      {"six hyphens", "{}\n------BEGIN", false},
      {"cut at the end", "{}\n-----BEGI", false},
      {"a later one starts a line", "x-----BEGIN\n" + std::string(30, ' ') + "-----BEGIN", true},
      {"none", std::string(100, '-'), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{7},
                                    std::size_t{11}, std::size_t{1} << 20}) {
      SCOPED_TRACE(chunk);
      ChunkReader reader(row.text);
      // The reader is scanned in reads of `chunk` bytes, so each size puts the marker or the bytes
      // before it across a seam.
      const auto found = quendrel::network::has_pem_begin_at_line_start(reader, chunk);
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, row.want);
    }
  }
  // A read failure is told.
  ChunkReader failing(std::string(50, ' '));
  // With 8-byte reads over 50 spaces, the read at 16 returns only 4 bytes and the read at 20
  // fails, since no marker ends the scan earlier.
  failing.fail_from(20, 1);
  EXPECT_FALSE(quendrel::network::has_pem_begin_at_line_start(failing, 8).has_value());
}

}  // namespace
