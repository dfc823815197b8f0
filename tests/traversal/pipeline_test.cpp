/*
 * Tests perform_local_fs_scan by driving it with fake extractors, fake content readers and a
 * scripted path stream. All of these append to one shared Log, so tests can assert the exact order
 * of pulls, reader creation, extractor calls, metadata queries and reader drops. Harness bundles
 * the inputs with a sink that drains the item stream into `received`, and small helpers turn
 * received items back into tags, queries and file info. Later groups check the progress text
 * written to a file descriptor, the dead-letter list kept in the config file, and the watchdog. A
 * watchdog meltdown ends the process, so those cases run in gtest death-test children that report
 * through their exit code.
 */
#include "traversal/local_fs_pipeline.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/finding.hpp"
#include "support/regex_oracle.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using quendrel::engine::ContentReader;
using quendrel::engine::ExtractResult;
using quendrel::engine::FileContext;
using quendrel::engine::FileTime;
using quendrel::engine::MatchAndExtract;
using quendrel::model::CryptographicMetadata;
using quendrel::model::CryptographicNetworkMetadata;
using quendrel::model::FilesystemScannedObject;
using quendrel::model::NetworkLogScannedObject;
using quendrel::model::OnPremCryptographicMetadata;
using quendrel::model::Permissions;
using quendrel::traversal::PathItem;
using quendrel::traversal::perform_local_fs_scan;
using quendrel::traversal::PipelineOptions;
using quendrel::traversal::progress_clearing_line;
using quendrel::traversal::progress_line;
using quendrel::traversal::ScanItem;
using quendrel::traversal::ScanItemStreamPtr;
using TempTree = test_support::TempDir;
using ::testing::ElementsAre;

using Log = std::vector<std::string>;

// A file finding tagged with `tag` so that it can be recognised downstream.
OnPremCryptographicMetadata file_finding(std::uint8_t tag) {
  // The fingerprint holds a single byte, the tag, which tag_of reads back as element 0.
  quendrel::model::SymmetricKeyMetadata key{};
  key.fingerprint = quendrel::common::Bytes{tag};
  return OnPremCryptographicMetadata(CryptographicMetadata{CryptographicMetadata::SymmetricKey{key}});
}

// Builds one Zeek DNS record per query, in the given order. The first pipeline test shows that
// such a finding reaches the sink as one object per record.
OnPremCryptographicMetadata network_finding(std::vector<std::string> queries) {
  CryptographicNetworkMetadata n;
  for (auto& q : queries) {
    quendrel::model::DnsMetadata dns{};
    dns.query = q;
    n.zeek.push_back(quendrel::model::ZeekMetadata{dns});
  }
  return OnPremCryptographicMetadata(std::move(n));
}

// What an extractor does with one path.
struct Behaviour {
  bool matches = false;
  std::function<ExtractResult()> extract;
};

// Logs every call as "<name>.matches <path>" or "<name>.extract <path>" and ignores the reader and
// context. A path with no entry in per_path_ never matches.
class FakeExtractor final : public MatchAndExtract {
 public:
  FakeExtractor(std::string name, Log& log, std::map<std::string, Behaviour> per_path)
      : name_(std::move(name)), log_(log), per_path_(std::move(per_path)) {}
  bool matches(std::string_view path, ContentReader&, FileContext&) const override {
    log_.push_back(name_ + ".matches " + std::string(path));
    auto it = per_path_.find(std::string(path));
    return it != per_path_.end() && it->second.matches;
  }
  ExtractResult extract(std::string_view path, ContentReader&, FileContext&) const override {
    log_.push_back(name_ + ".extract " + std::string(path));
    // at() throws std::out_of_range for a path without a behaviour, so extract must only be
    // reached after matches returned true for that path.
    return per_path_.at(std::string(path)).extract();
  }

 private:
  std::string name_;
  // Held by reference, so the Log must outlive the extractor. In these tests, extractors are
  // declared after their Harness and are therefore destroyed first.
  Log& log_;
  std::map<std::string, Behaviour> per_path_;
};

// Copies make into the lambda, and each extract call returns a freshly allocated finding.
std::function<ExtractResult()> yields(std::function<OnPremCryptographicMetadata()> make) {
  return [make] { return ExtractResult(std::make_unique<OnPremCryptographicMetadata>(make())); };
}

// These defaults feed every FileInfo check. For example, 1700000000123456789 ns divided by
// 1,000,000 gives the 1700000000123 ms the first test expects, with the sub-millisecond 456789 ns
// dropped.
struct ReaderScript {
  quendrel::common::Result<std::optional<std::uint64_t>, quendrel::common::IoError> size =
      std::optional<std::uint64_t>(42);
  quendrel::common::Result<Permissions, quendrel::common::IoError> permissions =
      Permissions{{"S-1-5-21", "alice", {}}, std::nullopt, {}};
  quendrel::common::Result<FileTime, quendrel::common::IoError> modified = FileTime(1700000000123456789ns);
};

// Logs the size, permission and modification queries and its own destruction. read and read_prefix
// always fail, so no extractor here ever sees content.
class FakeReader final : public ContentReader {
 public:
  FakeReader(std::string path, Log& log, ReaderScript script)
      : path_(std::move(path)), log_(log), script_(std::move(script)) {}
  // This "drop" entry lets the ordering test prove that a reader is destroyed before the next path
  // is pulled.
  ~FakeReader() override { log_.push_back("drop " + path_); }
  quendrel::common::Result<quendrel::engine::ByteChunk, quendrel::common::IoError> read() override {
    return std::unexpected(quendrel::common::IoError::from_errno(5));
  }
  quendrel::common::Result<quendrel::common::Bytes, quendrel::common::IoError> read_prefix(std::size_t) override {
    return std::unexpected(quendrel::common::IoError::from_errno(5));
  }
  quendrel::common::Result<std::optional<std::uint64_t>, quendrel::common::IoError> size() override {
    log_.push_back("size " + path_);
    return script_.size;
  }
  quendrel::common::Result<Permissions, quendrel::common::IoError> permissions() override {
    log_.push_back("permissions " + path_);
    return script_.permissions;
  }
  quendrel::common::Result<FileTime, quendrel::common::IoError> modification_date_time() override {
    log_.push_back("modified " + path_);
    return script_.modified;
  }

 private:
  std::string path_;
  Log& log_;
  ReaderScript script_;
};

// Logs "pull" on every next() call, including the final one that returns nullopt, so a walk over n
// paths logs n + 1 pulls.
class LoggedPaths final : public quendrel::traversal::PathStream {
 public:
  LoggedPaths(Log& log, std::vector<PathItem> items) : log_(log), items_(std::move(items)) {}
  std::optional<PathItem> next() override {
    log_.push_back("pull");
    if (pos_ >= items_.size()) return std::nullopt;
    return items_[pos_++];
  }

 private:
  Log& log_;
  std::vector<PathItem> items_;
  std::size_t pos_ = 0;
};

// Builds a PathItem that carries a traversal error instead of a path. The pipeline passes it to
// the sink as an error item wrapped in DalError.
PathItem walk_failure(std::string message) {
  return std::unexpected(quendrel::traversal::TraversalError{std::move(message),
                                                             quendrel::common::AnyError::from_text("Os { code: 13 }")});
}

// Everything one pipeline run needs, with a sink that keeps what it pulls.
struct Harness {
  // Shared by the reader factory, the sink, the fake readers and the extractors, so one vector
  // records the interleaving of all of them.
  Log log;
  TempTree tree;
  // Per-path reader scripts. A path without an entry gets a default ReaderScript.
  std::map<std::string, ReaderScript> readers;
  // Every item the sink pulled, in arrival order, error items included.
  std::vector<ScanItem> received;
  // Passed by reference; the first test checks that the result's traversal_metrics points at this
  // very object.
  quendrel::traversal::FilesystemTraversalMetrics walk;
  PipelineOptions options;
  std::string config = tree.path("scanner.config.yaml");
  // Makes the sink fail only after it has drained every item.
  bool sink_fails = false;
  // Delays the start of draining, which keeps the run open long enough for several progress
  // refreshes.
  std::chrono::milliseconds sink_delay{0};

  // Progress goes to /dev/null unless a test swaps the descriptor. The destructor closes whichever
  // descriptor is current, which is why progress_of reopens /dev/null after closing its pipe.
  Harness() { options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC); }
  ~Harness() { ::close(options.progress_fd); }

  auto run(const std::vector<const MatchAndExtract*>& extractors, std::vector<PathItem> paths) {
    // Logs "reader <path>" each time the pipeline opens a file, including files no extractor will
    // match.
    auto factory = [this](std::string_view path) -> std::unique_ptr<ContentReader> {
      log.push_back("reader " + std::string(path));
      auto it = readers.find(std::string(path));
      return std::make_unique<FakeReader>(std::string(path), log, it == readers.end() ? ReaderScript{} : it->second);
    };
    // Logs "sink host-1" before pulling anything. In the ordering test this is the first entry, so
    // the sink is invoked before the walk starts and its pulls drive the walk.
    auto sink = [this](quendrel::model::HostInfo host,
                       ScanItemStreamPtr items) -> quendrel::common::Result<void, quendrel::common::AnyError> {
      log.push_back("sink " + host.hostname);
      std::this_thread::sleep_for(sink_delay);
      // next() returns an optional ScanItem, and nullopt ends the stream. Each ScanItem then holds
      // either an object or an error.
      while (auto item = items->next()) {
        log.push_back(*item ? "item" : "error item");
        received.push_back(std::move(*item));
      }
      // The error is returned only after every item was drained.
      if (sink_fails)
        return std::unexpected(quendrel::common::AnyError::from_text("AccumulatorClientError { message: \"down\" }"));
      return {};
    };
    quendrel::model::HostInfo host{"id", "host-1", {}, "os"};
    // Extractors are passed as raw pointers and must outlive this call.
    return perform_local_fs_scan(extractors, std::make_unique<LoggedPaths>(log, std::move(paths)), walk, sink,
                                 std::move(host), config, factory, options);
  }
};

// Every scanned-object alternative has a file_info field, so one generic lambda serves both file
// and network objects. Use it only on items that hold an object.
const quendrel::model::FileInfo& info_of(const ScanItem& item) {
  return std::visit([](const auto& o) -> const quendrel::model::FileInfo& { return o.file_info; }, item->object);
}

// Only valid for filesystem objects with symmetric-key metadata; std::get throws
// std::bad_variant_access on any other alternative.
std::uint8_t tag_of(const ScanItem& item) {
  const auto& fs = std::get<FilesystemScannedObject>(item->object);
  const auto& key = std::get<CryptographicMetadata::SymmetricKey>(fs.metadata.value);
  return (*key.value.fingerprint)[0];
}

// Each network object must carry exactly one Zeek record.
std::string query_of(const ScanItem& item) {
  const auto& net = std::get<NetworkLogScannedObject>(item->object);
  EXPECT_EQ(net.metadata.zeek.size(), 1u);
  return *std::get<quendrel::model::DnsMetadata>(net.metadata.zeek.at(0).record).query;
}

// Trace of the run: on /a, sniff matches but extracts nothing, and keys gives tag 1. The walk
// error comes next. On /b, keys gives tag 2, then logs gives q1, q2 and q3. /c matches nothing and
// adds no item. On /d, broken adds an error.
TEST(Pipeline, ObjectsFollowFileThenExtractorThenRecordOrderWithTheCounterRules) {
  Harness h;
  FakeExtractor sniff("sniff", h.log, {{"/a", {true, [] { return ExtractResult(nullptr); }}}});
  FakeExtractor keys(
      "keys", h.log,
      {{"/a", {true, yields([] { return file_finding(1); })}}, {"/b", {true, yields([] { return file_finding(2); })}}});
  FakeExtractor logs("logs", h.log, {{"/b", {true, yields([] { return network_finding({"q1", "q2", "q3"}); })}}});
  FakeExtractor broken(
      "broken", h.log,
      {{"/d",
        {true, [] { return ExtractResult(std::unexpected(quendrel::engine::misc_error("extractor failed"))); }}}});
  auto result =
      h.run({&sniff, &keys, &logs, &broken}, {PathItem("/a"), walk_failure("Error traversing through path '/': boom"),
                                              PathItem("/b"), PathItem("/c"), PathItem("/d")});
  ASSERT_TRUE(result.has_value());

  // 7 = 1 (/a) + 1 (walk error) + 1 + 3 (/b) + 1 (/d error).
  ASSERT_EQ(h.received.size(), 7u);
  EXPECT_EQ(tag_of(h.received[0]), 1);
  EXPECT_EQ(h.received[1].error().text_form(),
            "DalError { message: \"`perform_local_fs_scan()`: DAL error while scanning filesystem\", cause: "
            "TraversalError { cause: Os { code: 13 }, message: \"Error traversing through path '/': boom\" } }");
  EXPECT_EQ(tag_of(h.received[2]), 2);
  EXPECT_EQ(query_of(h.received[3]), "q1");
  EXPECT_EQ(query_of(h.received[4]), "q2");
  EXPECT_EQ(query_of(h.received[5]), "q3");
  EXPECT_EQ(h.received[6].error().text_form(), "MiscError { message: \"extractor failed\" }");
  // Indices 0, 2, 3 and 5 cover both file and network objects. The DNS records from /b carry /b's
  // file info, taken from the default ReaderScript.
  for (std::size_t i : {0u, 2u, 3u, 5u}) {
    const auto& info = info_of(h.received[i]);
    EXPECT_EQ(info.file_path, i == 0 ? "/a" : "/b");
    EXPECT_EQ(info.file_size, 42u);
    ASSERT_TRUE(info.file_permissions.has_value());
    EXPECT_EQ(info.file_permissions->user.name, "alice");
    EXPECT_EQ(info.modification_unix_millis, 1700000000123u);
  }

  const auto& m = **result;
  EXPECT_EQ(m.get_inspected_entries_count(), 5u);  // sniff+keys on /a, keys+logs on /b, broken on /d
  // 5 = tags 1 and 2 plus three DNS records. The network finding counts once per record, and
  // sniff's null result counts nothing.
  EXPECT_EQ(m.get_extracted_metadata_count(), 5u);
  EXPECT_EQ(m.get_extraction_errors_count(), 1u);
  EXPECT_EQ(m.get_inspection_errors_count(), 0u);
  EXPECT_EQ(m.get_sink_errors_count(), 0u);
  EXPECT_EQ(m.traversal_metrics(), &h.walk);
}

// For each path the order is pull, reader, matches, extract, then size, permissions and modified,
// then the item, and only then the reader drop and the next pull. /c matches nothing, so its
// reader is opened and dropped without any metadata query. The last pull returns nullopt.
TEST(Pipeline, PullsThePathOnlyAfterThePreviousFileIsDoneAndItsReaderGone) {
  Harness h;
  FakeExtractor one("x", h.log, {{"/a", {true, yields([] { return file_finding(1); })}}});
  ASSERT_TRUE(h.run({&one}, {PathItem("/a"), PathItem("/c")}).has_value());
  EXPECT_THAT(h.log, ElementsAre("sink host-1", "pull", "reader /a", "x.matches /a", "x.extract /a", "size /a",
                                 "permissions /a", "modified /a", "item", "drop /a", "pull", "reader /c",
                                 "x.matches /c", "drop /c", "pull"));
}

// Each case makes one metadata query fail with EACCES. The finding has already been counted as
// extracted, so it is replaced by one error item and the later queries are never made.
TEST(Pipeline, FileInformationFailuresReplaceTheObjectAndStopTheLaterSteps) {
  const auto eacces = quendrel::common::IoError::from_errno(13);
  struct Case {
    const char* what;
    ReaderScript script;
    std::vector<std::string> calls;
  } cases[] = {
      {"size", {std::unexpected(eacces)}, {"size"}},
      {"permissions", {std::optional<std::uint64_t>(1), std::unexpected(eacces)}, {"size", "permissions"}},
      {"modification date",
       {std::optional<std::uint64_t>(1), Permissions{}, std::unexpected(eacces)},
       {"size", "permissions", "modified"}},
  };
  // The backslashes and double quote force two rounds of escaping in the expected text. The path
  // is quoted inside the message, and the message is quoted again as a field of the error.
  const std::string path = "C:\\data\\x\"y";
  for (const auto& c : cases) {
    Harness h;
    h.readers[path] = c.script;
    FakeExtractor one("x", h.log, {{path, {true, yields([] { return file_finding(1); })}}});
    auto result = h.run({&one}, {PathItem(path)});
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(h.received.size(), 1u);
    ASSERT_FALSE(h.received[0].has_value());
    EXPECT_EQ(h.received[0].error().text_form(),
              std::string("ContentReaderError { message: \"`perform_local_fs_scan()`: Error reading file "
                          "\\\"C:\\\\\\\\data\\\\\\\\x\\\\\\\"y\\\" ") +
                  c.what + "\", cause: Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" } }");
    // rfind(prefix, 0) == 0 is a starts-with test. The substr drops the trailing space, leaving
    // just the query name.
    std::vector<std::string> calls;
    for (const auto& entry : h.log) {
      for (const char* prefix : {"size ", "permissions ", "modified "}) {
        if (entry.rfind(prefix, 0) == 0) calls.push_back(entry.substr(0, std::string(prefix).size() - 1));
      }
    }
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ((*result)->get_extracted_metadata_count(), 1u) << "counted when made";
    EXPECT_EQ((*result)->get_extraction_errors_count(), 1u);
  }
}

// -86400000 ms is one day before the epoch. The millisecond field is clamped to 0 rather than
// wrapping, and an absent size stays nullopt instead of becoming 0.
TEST(Pipeline, ModificationTimeBefore1970GivesZeroAndAbsentSizeStaysAbsent) {
  Harness h;
  h.readers["/old"] = ReaderScript{std::optional<std::uint64_t>(), Permissions{}, FileTime(-86400000ms)};
  FakeExtractor one("x", h.log, {{"/old", {true, yields([] { return file_finding(1); })}}});
  ASSERT_TRUE(h.run({&one}, {PathItem("/old")}).has_value());
  ASSERT_EQ(h.received.size(), 1u);
  ASSERT_TRUE(h.received[0].has_value());
  EXPECT_EQ(info_of(h.received[0]).modification_unix_millis, 0u);
  EXPECT_EQ(info_of(h.received[0]).file_size, std::nullopt);
}

TEST(Pipeline, DeadListedPathIsNeverOffered) {
  Harness h;
  // Dead-letter entries are "# dl:" comment lines, either quoted with escapes or bare. The quoted
  // one spells a single 0xff byte as the escape \xff.
  std::ofstream(h.config, std::ios::binary) << "roots: [/]\n# dl:\"/dead\\xff\"\n# dl:/gone";
  FakeExtractor one("x", h.log,
                    {{"/dead\xff", {true, yields([] { return file_finding(1); })}},
                     {"/gone", {true, yields([] { return file_finding(2); })}},
                     {"/dead\xfe", {true, yields([] { return file_finding(3); })}}});
  // The list names exact bytes: a path that differs only in an invalid byte,
  // which would read as the same text, is still scanned.
  ASSERT_TRUE(h.run({&one}, {PathItem("/dead\xff"), PathItem("/gone"), PathItem("/dead\xfe")}).has_value());
  ASSERT_EQ(h.received.size(), 1u);
  EXPECT_EQ(tag_of(h.received[0]), 3);
  // Dead-listed paths never reach a reader or an extractor, so no log entry names them.
  for (const auto& entry : h.log) {
    EXPECT_EQ(entry.find("/dead\xff"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("/gone"), std::string::npos) << entry;
  }
}

// The config path names a directory, which cannot be read as a list. The run fails before the sink
// is called, so the log stays empty.
TEST(Pipeline, UnreadableDeadLetterListFailsBeforeAnyPathIsRead) {
  Harness h;
  h.config = h.tree.root();  // a directory
  FakeExtractor one("x", h.log, {});
  auto result = h.run({&one}, {PathItem("/a")});
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().text_form(),
              ::testing::StartsWith("DeadLetterError { message: \"Can't load the dead-letter list:\""));
  EXPECT_TRUE(h.log.empty());
}

// The progress output of a run, read back from a pipe.
std::string progress_of(Harness& h, bool sink_fails, std::uint32_t traversed) {
  // All output is written before reading starts, so it must fit in the pipe buffer; a few short
  // progress lines do.
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(h.options.progress_fd);
  h.options.progress_fd = fds[1];
  // A 20 ms interval against a 110 ms sink delay leaves room for several refreshes while the sink
  // waits.
  h.options.progress_interval = 20ms;
  h.sink_delay = 110ms;
  h.sink_fails = sink_fails;
  // Pre-counts traversed entries so the progress line shows this number while no path is scanned
  // at all.
  for (std::uint32_t i = 0; i < traversed; ++i) h.walk.inc_traversed_entries_count();
  FakeExtractor one("x", h.log, {});
  // An empty walk makes the sink delay the only activity, so every line reports 0 entries found.
  auto result = h.run({&one}, {});
  EXPECT_EQ(result.has_value(), !sink_fails);
  if (sink_fails) {
    EXPECT_EQ(result.error().text_form(),
              "SinkError { message: \"`perform_local_fs_scan()`: Sink error while scanning filesystem\", cause: "
              "AccumulatorClientError { message: \"down\" } }");
  } else {
    EXPECT_EQ((*result)->get_extracted_metadata_count(), 0u);
  }
  ::close(fds[1]);
  // Gives the Harness destructor a descriptor of its own to close, since the pipe's write end is
  // already closed.
  h.options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  return out;
}

TEST(Progress, LineAndClearingLineTexts) {
  // The rate is 12 files / 4.0 s = 3.00, printed with two decimals; 3 is the entry count. The five
  // spaces and five backspaces pad over leftovers of a longer previous line.
  EXPECT_EQ(progress_line(12, 4.0, 3), "\rProgress: 12 files @ 3.00/s -- 3 entries found...      \b\b\b\b\b");
  EXPECT_EQ(progress_line(0, 1.5, 0), "\rProgress: 0 files @ 0.00/s -- 0 entries found...      \b\b\b\b\b");
  EXPECT_EQ(progress_clearing_line(), "\r" + std::string(81, ' ') + "\r\n");
}

TEST(Progress, RefreshedWhileTheSinkRunsThenClearedOnSuccess) {
  Harness h;
  const std::string out = progress_of(h, false, 7);
  // One or more progress lines, then the clearing line, and nothing else.
  std::string_view rest = out;
  // Any rate is accepted here, because it depends on real elapsed time.
  const std::string head = "\rProgress: 7 files @ ";
  const std::string tail = "/s -- 0 entries found...      \b\b\b\b\b";
  int lines = 0;
  while (rest.starts_with(head)) {
    rest.remove_prefix(head.size());
    const auto end = rest.find(tail);
    ASSERT_NE(end, std::string_view::npos) << ::testing::PrintToString(out);
    const std::string_view rate = rest.substr(0, end);
    // At least "0.00": one digit, a point and two decimals.
    ASSERT_GE(rate.size(), 4u);
    EXPECT_EQ(rate[rate.size() - 3], '.') << rate;
    EXPECT_EQ(rate.find_first_not_of("0123456789."), std::string_view::npos) << rate;
    rest.remove_prefix(end + tail.size());
    ++lines;
  }
  // With 110 ms of sink delay and a 20 ms interval, fewer than two lines would mean the refresh is
  // not running during the sink.
  EXPECT_GE(lines, 2);
  EXPECT_EQ(rest, progress_clearing_line()) << ::testing::PrintToString(out);
}

TEST(Progress, FailingSinkLeavesNoClearingLine) {
  Harness h;
  const std::string out = progress_of(h, true, 0);
  // No "\r\n" means the clearing line was not written, while progress lines were still refreshed.
  EXPECT_EQ(out.find("\r\n"), std::string::npos) << ::testing::PrintToString(out);
  EXPECT_NE(out.find("\rProgress: 0 files @ "), std::string::npos) << ::testing::PrintToString(out);
}

// The watchdog runs on real time with short limits; should it melt down the
// process ends with 17, so these run in a child that reports through its
// exit code.
constexpr quendrel::traversal::Timings kShort{300ms, 10ms};

// Reads the file as raw bytes; a missing file yields an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Restarts the search one byte after each hit, so overlapping occurrences are counted.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Simulates a slow extraction by sleeping on the extractor's thread before returning.
ExtractResult after(std::chrono::milliseconds pause, ExtractResult result) {
  std::this_thread::sleep_for(pause);
  return result;
}

// Checks on its own captured standard error and reports through its exit
// code, with what went wrong on the real standard error.
void slow_files_then_the_rest() {
  Harness h;
  h.options.watchdog = kShort;
  // Both slow files outlast the timeout and end within the grace period; the
  // second yields nothing, so only the end of its items frees its slot.
  FakeExtractor x(
      "x", h.log,
      {{"/slow",
        {true,
         [] { return after(450ms, ExtractResult(std::make_unique<OnPremCryptographicMetadata>(file_finding(1)))); }}},
       {"/next", {true, yields([] { return file_finding(2); })}},
       {"/slow-quiet", {true, [] { return after(450ms, ExtractResult(nullptr)); }}},
       {"/last", {true, yields([] { return file_finding(3); })}}});
  const std::string err_path = h.tree.path("stderr");
  // Keeps a copy of the real standard error so it can be restored after the run.
  const int saved = ::dup(STDERR_FILENO);
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(err_fd, STDERR_FILENO);
  // Slow extractions run with the watchdog armed, while standard error points at the capture file.
  auto result = h.run({&x}, {PathItem("/slow"), PathItem("/next"), PathItem("/slow-quiet"), PathItem("/last")});
  ::dup2(saved, STDERR_FILENO);
  const std::string err = read_all(err_path);

  std::string problems;
  std::vector<int> tags;
  for (const auto& item : h.received) tags.push_back(item ? tag_of(item) : -1);
  // /slow-quiet yields nothing, so a complete scan gives exactly tags 1, 2 and 3 with no error
  // items.
  if (!result.has_value() || tags != std::vector<int>{1, 2, 3}) problems += "not every file was scanned; ";
  // 4 paths plus the final nullopt give 5 pulls; fewer means the walk stopped early.
  if (std::count(h.log.begin(), h.log.end(), "pull") != 5) problems += "the walk was cut short; ";
  for (const std::string name : {"/slow", "/slow-quiet"}) {
    // One line of its own, written once: line feeds around it, seconds with one decimal.
    const test_support::Regex line("\n## watchdog: slow file \"" + name + "\" took [0-9]+\\.[0-9] s\n");
    if (line.count(err) != 1 || occurrences(err, "\"" + name + "\"") != 1)
      problems += "no single line for " + name + "; ";
  }
  // Exactly two watchdog lines, one per slow file, so no meltdown message was written.
  if (occurrences(err, "## watchdog") != 2) problems += "other watchdog lines; ";
  if (!problems.empty()) {
    const std::string report = problems + "stderr: " + ::testing::PrintToString(err) + "\n";
    (void)!::write(STDERR_FILENO, report.data(), report.size());
  }
  // _Exit skips destructors, so the temporary tree is removed by hand first.
  h.tree.remove();
  std::_Exit(problems.empty() ? 0 : 1);
}

TEST(PipelineWatchdog, SlowFilesAreReportedOnceAndTheScanGoesOnWithTheNextPath) {
  // "threadsafe" makes the child re-execute the test binary instead of forking a process that may
  // already run pipeline threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(slow_files_then_the_rest(), ::testing::ExitedWithCode(0), "");
}

// The meltdown ends the process, so it runs in a child; the configuration
// file lives in a scratch directory that the child finds in the environment.
std::string shared_scratch_dir() {
  return test_support::shared_scratch_dir("QUENDREL_PIPELINE_SCRATCH", "quendrel-pipeline");
}

// rmdir only removes an empty directory, so callers unlink the config file first.
void drop_shared_scratch_dir(const std::string& dir) {
  ::rmdir(dir.c_str());
  ::unsetenv("QUENDREL_PIPELINE_SCRATCH");
}

// Scans `hung` until the watchdog melts down, with the progress line on
// standard error.
void melt_down_on(const std::string& config, const std::string& hung) {
  Harness h;
  h.tree.remove();  // a meltdown leaves no chance to clean up
  h.config = config;
  h.options.watchdog = kShort;
  h.options.progress_fd = STDERR_FILENO;
  h.options.progress_interval = 20ms;
  // 20 s is far beyond the kShort limits, so the watchdog ends the process before this extraction
  // returns.
  FakeExtractor stuck("x", h.log, {{hung, {true, [] { return after(20s, ExtractResult(nullptr)); }}}});
  (void)h.run({&stuck}, {PathItem(hung)});
  // Exit code 5 is reached only if the run returns, which tells it apart from the meltdown's 17.
  std::_Exit(5);
}

TEST(PipelineWatchdog, AfterAMeltdownTheNextRunSkipsThatFileAndOnlyThatFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string hung;
    std::string entry;
    // The first hung path contains a line feed followed by text that looks like a second entry, so
    // its entry must be quoted with the line feed escaped. The second needs its invalid byte
    // escaped and must not match the other spellings. The third is written bare and must not match
    // a prefix or a trailing-newline variant.
    std::vector<std::string> others;  // what a sloppy entry would also match
  } cases[] = {
      {"/srv/evil\n# dl:/srv/victim", "\"/srv/evil\\n# dl:/srv/victim\"", {"/srv/evil", "/srv/victim"}},
      {"/srv/bad\xff.pem", "\"/srv/bad\\xff.pem\"", {"/srv/bad\xfe.pem", "/srv/bad\xef\xbf\xbd.pem"}},
      {"C:\\data\\big.bin", "C:\\data\\big.bin", {"C:\\data\\big.bin\n", "C:\\data"}},
  };
  const std::string dir = shared_scratch_dir();
  const std::string config = dir + "/scanner.config.yaml";
  for (const auto& c : cases) {
    std::ofstream(config, std::ios::binary) << "roots: [/]\n";
    // The meltdown message lists the hung paths as a bracketed, quoted list.
    EXPECT_EXIT(melt_down_on(config, c.hung), ::testing::ExitedWithCode(17),
                "## watchdog kicked in after failing to scan files \\[\"");
    // The meltdown appends a blank line and then the entry after the existing config text.
    EXPECT_EQ(read_all(config), "roots: [/]\n\n# dl:" + c.entry);

    Harness next;
    next.config = config;
    // The hung path gets tag 9, which must never appear. The other paths get tags 1 and 2 in
    // order.
    std::map<std::string, Behaviour> behaviours{{c.hung, {true, yields([] { return file_finding(9); })}}};
    std::vector<PathItem> paths{PathItem(c.hung)};
    for (std::size_t i = 0; i < c.others.size(); ++i) {
      const auto tag = static_cast<std::uint8_t>(i + 1);
      behaviours[c.others[i]] = {true, yields([tag] { return file_finding(tag); })};
      paths.emplace_back(c.others[i]);
    }
    FakeExtractor x("x", next.log, behaviours);
    ASSERT_TRUE(next.run({&x}, paths).has_value());
    std::vector<int> tags;
    for (const auto& item : next.received) tags.push_back(item ? tag_of(item) : -1);
    EXPECT_EQ(tags, (std::vector<int>{1, 2})) << ::testing::PrintToString(c.hung);
    // The skipped path is not even offered to an extractor.
    EXPECT_EQ(std::count(next.log.begin(), next.log.end(), "x.matches " + c.hung), 0);
  }
  ::unlink(config.c_str());
  drop_shared_scratch_dir(dir);
}

TEST(PipelineWatchdog, TheMeltdownMessageStartsALineOfItsOwnAfterTheProgressLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = shared_scratch_dir();
  const std::string config = dir + "/scanner.config.yaml";
  // The progress line ends without a line feed, so the meltdown text must bring its own line feed
  // right after the backspaces. The list must hold only the one hung path.
  EXPECT_EXIT(melt_down_on(config, "/srv/stuck"), ::testing::ExitedWithCode(17),
              "entries found\\.\\.\\.      \b\b\b\b\b\n## watchdog kicked in after failing to scan files "
              "\\[\"/srv/stuck\"\\]\n");
  ::unlink(config.c_str());
  drop_shared_scratch_dir(dir);
}

// /quiet matches no extractor. The process then outlives both kShort limits after the run returns,
// so if the watchdog still held /quiet as in progress it would exit with 17 instead of 0.
void finished_walk_empties_the_slot() {
  Harness h;
  h.options.watchdog = kShort;
  FakeExtractor none("x", h.log, {});
  // The last file yields nothing; the process then lives on for longer
  // than timeout and grace period together, as while a sink finishes.
  auto result = h.run({&none}, {PathItem("/quiet")});
  std::this_thread::sleep_for(900ms);
  h.tree.remove();
  std::_Exit(result.has_value() ? 0 : 1);
}

TEST(PipelineWatchdog, FileThatYieldsNothingIsNotBlamedAfterTheWalkEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(finished_walk_empties_the_slot(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
