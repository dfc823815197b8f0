/*
 * Tests StdoutSink by handing it a stdio stream that is fully buffered like the process's standard
 * output, opened over a temporary file, /dev/full or a pipe. Scan items come from scripted
 * ScanItemStream subclasses whose next() either looks at the file or closes the pipe's reader, so
 * each test checks both the text and the moment it reached the descriptor. Listing::text() reads
 * the file back, so it sees only bytes already flushed out of the buffer. The pipe tests ignore
 * SIGPIPE while the sink runs, so a write to a closed pipe fails with EPIPE and the process keeps
 * running.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "scan_item_support.hpp"
#include "sink_test_support.hpp"
#include "sinks/fd_write.hpp"
#include "sinks/stdout_sink.hpp"

namespace {

using namespace sink_tests;
using quendrel::sinks::StdoutSink;

// A stream over `fd` buffered as the process buffers standard output.
struct Stream {
  // The buffer is declared before f, so it already exists when the constructor hands it to
  // setvbuf.
  std::vector<char> buffer = std::vector<char>(quendrel::sinks::kStdoutBufferSize);
  std::FILE* f = nullptr;
  // fdopen takes over the descriptor, and fclose later closes it. When open returned -1, fdopen
  // gives null and f stays null; the /dev/full test asserts on exactly that.
  explicit Stream(int fd) : f(::fdopen(fd, "w")) {
    if (f) std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  }
  ~Stream() {
    if (f) std::fclose(f);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
};

// The listing written into a file; text() is what has reached the file.
struct Listing {
  TempDir dir;
  // O_CLOEXEC keeps this descriptor out of any child process the tests start.
  Stream out{::open(dir.path("out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  std::FILE* f() const { return out.f; }
  std::string text() const { return read_file(dir.path("out")); }
};

TEST(StdoutSink, HeaderThenItemsInOrder) {
  Listing out;
  std::vector<quendrel::traversal::ScanItem> items;
  items.emplace_back(std::unexpected(sample_error("walk failed")));
  items.emplace_back(sample_object("/srv/a.pem"));
  items.emplace_back(sample_object("/srv/b.pem"));
  const StdoutSink sink(out.f());
  // stream_of yields the items in vector order. The error item comes first, so the expected text
  // has its Err line ahead of the two Ok lines.
  ASSERT_TRUE(sink.consume_scanned_metadata(sample_host(), quendrel::traversal::stream_of(std::move(items))));

  const std::string expected =
      "Hostname: \"scan-host\"\n"
      "non-local IPs: [\"10.0.0.7\", \"fe80::1\"]\n"
      "Machine id: 4c4c4544-0042-3510-8052-b4c04f4e3332\n"
      "OS Version: Debian GNU/Linux 12\n"
      "\n"
      "Err(MiscError { message: \"walk failed\" })\n"
      "Ok(" +
      quendrel::common::to_text(sample_object("/srv/a.pem")) +
      ")\n"
      "Ok(" +
      quendrel::common::to_text(sample_object("/srv/b.pem")) + ")\n";
  EXPECT_EQ(out.text(), expected);
  // A spot check that to_text renders a filesystem object with its path quoted.
  EXPECT_TRUE(
      out.text().find("Ok(Filesystem(FilesystemScannedObject { file_info: FileInfo { file_path: \"/srv/a.pem\"") !=
      std::string::npos);
}

TEST(StdoutSink, AwkwardHostNameIsQuotedAndEscapedOthersPlain) {
  Listing out;
  // The expected text shows the field order: the first string is the machine id and the second is
  // the hostname. Only the hostname is quoted, with its quote, tab and newline escaped as \", \t
  // and \n.
  quendrel::model::HostInfo host{"id \"raw\"", "we\"ird\thost\n", {}, "OS \"x\""};
  ASSERT_TRUE(StdoutSink(out.f()).consume_scanned_metadata(
      host, quendrel::traversal::stream_of<quendrel::traversal::ScanItem>({})));
  EXPECT_EQ(out.text(),
            "Hostname: \"we\\\"ird\\thost\\n\"\n"
            "non-local IPs: []\n"
            "Machine id: id \"raw\"\n"
            "OS Version: OS \"x\"\n"
            "\n");
}

// The header must be out before the first file is read.
class ObservingStream final : public quendrel::traversal::ScanItemStream {
 public:
  ObservingStream(const Listing& out, std::string* seen) : out_(out), seen_(seen) {}
  std::optional<quendrel::traversal::ScanItem> next() override {
    // The text is stored on the first pull only. The header is never empty, so later pulls leave
    // it alone, and the test sees exactly what was flushed before any item was asked for.
    if (seen_->empty()) *seen_ = out_.text();
    return std::nullopt;
  }

 private:
  const Listing& out_;
  std::string* seen_;
};

TEST(StdoutSink, HeaderWrittenBeforeFirstPull) {
  Listing out;
  std::string seen;
  ASSERT_TRUE(
      StdoutSink(out.f()).consume_scanned_metadata(sample_host(), std::make_unique<ObservingStream>(out, &seen)));
  EXPECT_TRUE(seen.starts_with("Hostname: \"scan-host\"\n")) << seen;
  EXPECT_TRUE(seen.ends_with("OS Version: Debian GNU/Linux 12\n\n")) << seen;
}

TEST(StdoutSink, FullDiskStopsTheScanWithAnError) {
  // Every write to /dev/full fails with ENOSPC, which is the code 28 in the expected error text.
  Stream full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_NE(full.f, nullptr);
  int pulls = 0;
  std::vector<quendrel::traversal::ScanItem> items;
  items.emplace_back(sample_object("/a"));
  auto r = StdoutSink(full.f).consume_scanned_metadata(sample_host(),
                                                       std::make_unique<CountingStream>(std::move(items), &pulls));
  ASSERT_FALSE(r);
  // Zero pulls means the sink flushed the header and checked the result before it called next().
  EXPECT_EQ(pulls, 0) << "no file may be read once the output is lost";
  EXPECT_EQ(r.error().text_form(),
            "StdoutWriteError { message: \"Couldn't write the listing to standard output\", cause: Os { code: 28, "
            "kind: StorageFull, message: \"No space left on device\" } }");
}

TEST(StdoutSink, ClosedPipeMidListingIsAnError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // With SIGPIPE ignored, a write to the closed pipe returns EPIPE. The old handler is put back
  // after the call.
  auto* old = ::signal(SIGPIPE, SIG_IGN);
  // One line fits the pipe, so the header goes out; then the reader goes.
  struct ClosingStream final : quendrel::traversal::ScanItemStream {
    int read_end;
    int pulls = 0;
    std::optional<quendrel::traversal::ScanItem> next() override {
      // The first pull closes the read end after the header is already in the pipe. Every later
      // write then fails, so the stream never ends by itself and the sink must stop on the error.
      if (pulls++ == 0) {
        ::close(read_end);
        return sample_object("/a");
      }
      return sample_object("/b");
    }
  };
  auto stream = std::make_unique<ClosingStream>();
  stream->read_end = fds[0];
  Stream out(fds[1]);
  auto r = StdoutSink(out.f).consume_scanned_metadata(sample_host(), std::move(stream));
  ::signal(SIGPIPE, old);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text_form().find("kind: BrokenPipe"), std::string::npos) << r.error().text_form();
}

// Every pull notes how much of the listing has reached the file so far.
class RecordingStream final : public quendrel::traversal::ScanItemStream {
 public:
  RecordingStream(const Listing& out, int items, std::vector<std::uintmax_t>* seen)
      : out_(out), items_(items), seen_(seen) {}
  std::optional<quendrel::traversal::ScanItem> next() override {
    // file_size counts only bytes that reached the file, not bytes still in the buffer. One entry
    // is pushed per pull, so N items give N + 1 entries.
    seen_->push_back(std::filesystem::file_size(out_.dir.path("out")));
    if (pulled_ == items_) return std::nullopt;
    return sample_object("/srv/" + std::to_string(pulled_++) + ".pem");
  }

 private:
  const Listing& out_;
  int items_;
  int pulled_ = 0;
  std::vector<std::uintmax_t>* seen_;
};

// Builds the header plus one Ok line per item, using the same paths RecordingStream hands out.
std::string expected_listing(int items) {
  std::string out = quendrel::sinks::stdout_header(sample_host());
  for (int i = 0; i < items; ++i) {
    out += "Ok(" + quendrel::common::to_text(sample_object("/srv/" + std::to_string(i) + ".pem")) + ")\n";
  }
  return out;
}

TEST(StdoutSink, ItemLinesWaitInTheBufferAndAllArriveAtTheEnd) {
  Listing out;
  std::vector<std::uintmax_t> seen;
  ASSERT_TRUE(
      StdoutSink(out.f()).consume_scanned_metadata(sample_host(), std::make_unique<RecordingStream>(out, 3, &seen)));
  const std::uintmax_t header = quendrel::sinks::stdout_header(sample_host()).size();
  // Three items mean four pulls. Each pull sees exactly the header's size: the header was flushed
  // before the first pull, and the item lines stayed buffered until the end.
  EXPECT_EQ(seen, std::vector<std::uintmax_t>(4, header)) << "no write per item";
  EXPECT_EQ(out.text(), expected_listing(3));
}

TEST(StdoutSink, AListingOfManyBlocksArrivesWholeAndInOrder) {
  Listing out;
  std::vector<std::uintmax_t> seen;
  constexpr int kItems = 2000;
  ASSERT_TRUE(StdoutSink(out.f()).consume_scanned_metadata(sample_host(),
                                                           std::make_unique<RecordingStream>(out, kItems, &seen)));
  const std::string expected = expected_listing(kItems);
  // The listing spans more than four buffers, so the buffer must fill up and flush in the middle
  // of the scan.
  ASSERT_GT(expected.size(), 4 * quendrel::sinks::kStdoutBufferSize);
  EXPECT_EQ(out.text(), expected);
  // Whole blocks went out while the items were pulled, not only at the end.
  EXPECT_GT(seen[kItems / 2], quendrel::sinks::kStdoutBufferSize);
  EXPECT_LT(seen[kItems / 2], expected.size());
}

TEST(StdoutSink, AClosedPipeSeenOnlyAtTheLastFlushIsStillAnError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto* old = ::signal(SIGPIPE, SIG_IGN);
  // The header is in the pipe when the reader goes; the two lines after it
  // stay in the buffer until the listing ends.
  struct ClosingStream final : quendrel::traversal::ScanItemStream {
    int read_end;
    int* pulls;
    std::optional<quendrel::traversal::ScanItem> next() override {
      // The reader is closed on the first pull. Pulls 0 and 1 return items and pull 2 ends the
      // stream, which leaves pulls at 3.
      if (*pulls == 0) ::close(read_end);
      if ((*pulls)++ == 2) return std::nullopt;
      return sample_object("/a");
    }
  };
  int pulls = 0;
  auto stream = std::make_unique<ClosingStream>();
  stream->read_end = fds[0];
  stream->pulls = &pulls;
  Stream out(fds[1]);
  auto r = StdoutSink(out.f).consume_scanned_metadata(sample_host(), std::move(stream));
  ::signal(SIGPIPE, old);
  // The two item lines fit in the buffer, so EPIPE (code 32) shows up only in the flush after the
  // stream ends.
  EXPECT_EQ(pulls, 3) << "the items were all pulled before the failure showed";
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text_form(),
            "StdoutWriteError { message: \"Couldn't write the listing to standard output\", cause: Os { code: 32, "
            "kind: BrokenPipe, message: \"Broken pipe\" } }");
}

}  // namespace
