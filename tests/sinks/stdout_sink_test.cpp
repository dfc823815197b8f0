#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sink_test_support.hpp"
#include "sinks/stdout_sink.hpp"

namespace {

using namespace sink_tests;
using sink_impls::StdoutSink;

// The listing written into a file, read back whole.
struct Listing {
  TempDir dir;
  int fd = -1;
  Listing() { fd = ::open(dir.file("out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }
  ~Listing() { ::close(fd); }
  std::string text() const { return read_file(dir.file("out")); }
};

TEST(StdoutSink, HeaderThenItemsInOrder) {
  Listing out;
  std::vector<scan_pipeline::ScanItem> items;
  items.emplace_back(std::unexpected(sample_error("walk failed")));
  items.emplace_back(sample_object("/srv/a.pem"));
  items.emplace_back(sample_object("/srv/b.pem"));
  const StdoutSink sink(out.fd);
  ASSERT_TRUE(sink.consume_scanned_metadata(sample_host(), mervo_stream_ext::stream_of(std::move(items))));

  const std::string expected =
      "Hostname: \"scan-host\"\n"
      "non-local IPs: [\"10.0.0.7\", \"fe80::1\"]\n"
      "Machine id: 4c4c4544-0042-3510-8052-b4c04f4e3332\n"
      "OS Version: Debian GNU/Linux 12\n"
      "\n"
      "Err(MiscError { message: \"walk failed\" })\n"
      "Ok(" + common::to_text(sample_object("/srv/a.pem")) + ")\n"
      "Ok(" + common::to_text(sample_object("/srv/b.pem")) + ")\n";
  EXPECT_EQ(out.text(), expected);
  EXPECT_TRUE(out.text().find("Ok(Filesystem(FilesystemScannedObject { file_info: FileInfo { file_path: \"/srv/a.pem\"") !=
              std::string::npos);
}

TEST(StdoutSink, AwkwardHostNameIsQuotedAndEscapedOthersPlain) {
  Listing out;
  fs_scan_models::HostInfo host{"id \"raw\"", "we\"ird\thost\n", {}, "OS \"x\""};
  ASSERT_TRUE(StdoutSink(out.fd).consume_scanned_metadata(host, mervo_stream_ext::stream_of<scan_pipeline::ScanItem>({})));
  EXPECT_EQ(out.text(),
            "Hostname: \"we\\\"ird\\thost\\n\"\n"
            "non-local IPs: []\n"
            "Machine id: id \"raw\"\n"
            "OS Version: OS \"x\"\n"
            "\n");
}

// The header must be out before the first file is read.
class ObservingStream final : public scan_pipeline::ScanItemStream {
 public:
  ObservingStream(const Listing& out, std::string* seen) : out_(out), seen_(seen) {}
  std::optional<scan_pipeline::ScanItem> next() override {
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
  ASSERT_TRUE(StdoutSink(out.fd).consume_scanned_metadata(sample_host(), std::make_unique<ObservingStream>(out, &seen)));
  EXPECT_TRUE(seen.starts_with("Hostname: \"scan-host\"\n")) << seen;
  EXPECT_TRUE(seen.ends_with("OS Version: Debian GNU/Linux 12\n\n")) << seen;
}

TEST(StdoutSink, FullDiskStopsTheScanWithAnError) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int pulls = 0;
  std::vector<scan_pipeline::ScanItem> items;
  items.emplace_back(sample_object("/a"));
  auto r = StdoutSink(fd).consume_scanned_metadata(sample_host(),
                                                    std::make_unique<CountingStream>(std::move(items), &pulls));
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(pulls, 0) << "no file may be read once the output is lost";
  EXPECT_EQ(r.error().text_form(),
            "StdoutWriteError { message: \"Couldn't write the listing to standard output\", cause: Os { code: 28, "
            "kind: StorageFull, message: \"No space left on device\" } }");
}

TEST(StdoutSink, ClosedPipeMidListingIsAnError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto* old = ::signal(SIGPIPE, SIG_IGN);
  // One line fits the pipe, so the header goes out; then the reader goes.
  struct ClosingStream final : scan_pipeline::ScanItemStream {
    int read_end;
    int pulls = 0;
    std::optional<scan_pipeline::ScanItem> next() override {
      if (pulls++ == 0) {
        ::close(read_end);
        return sample_object("/a");
      }
      return sample_object("/b");
    }
  };
  auto stream = std::make_unique<ClosingStream>();
  stream->read_end = fds[0];
  auto r = StdoutSink(fds[1]).consume_scanned_metadata(sample_host(), std::move(stream));
  ::signal(SIGPIPE, old);
  ::close(fds[1]);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text_form().find("kind: BrokenPipe"), std::string::npos) << r.error().text_form();
}

}  // namespace
