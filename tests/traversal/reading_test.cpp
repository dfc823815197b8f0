// Whole scans through the real walkers and file readers: files below paths
// longer than PATH_MAX, and files that the account may not read.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/content_readers.hpp"
#include "engine/extractors/shared.hpp"
#include "engine/extractors/x509.hpp"
#include "support/temp_dir.hpp"
#include "traversal/local_fs_pipeline.hpp"
#include "traversal/walkers.hpp"

namespace {

using quendrel::engine::CachedFileReader;
using quendrel::engine::ContentReader;
using quendrel::engine::PosixUncachedFileReader;
using quendrel::traversal::ContentReaderFactory;
using quendrel::traversal::PipelineOptions;
using quendrel::traversal::ScanItem;
using quendrel::traversal::ScanItemStreamPtr;
using TempTree = test_support::TempDir;

const std::string kCertFixture = QUENDREL_FIXTURES "/certs/rsa.pem";

std::string fixture_bytes() {
  std::ifstream in(kCertFixture, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_at(int dir_fd, const char* name, const std::string& bytes, mode_t mode) {
  const int fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  ASSERT_EQ(::fchmodat(dir_fd, name, mode, 0), 0);
}

using test_support::remove_below;

// A chain of `levels` directories of 200-byte names below `top`, made with
// mkdirat so that no call sees more than one name. Holds the deepest one open.
class DeepChain {
 public:
  DeepChain(const std::string& top, int levels) : path_(top) {
    top_fd_ = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(top_fd_, 0);
    int fd = ::dup(top_fd_);
    for (int i = 0; i < levels; ++i) {
      std::string name(200, static_cast<char>('a' + i % 26));
      EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
      const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      EXPECT_GE(next, 0);
      ::close(fd);
      fd = next;
      path_ += "/" + name;
    }
    bottom_fd_ = fd;
  }
  ~DeepChain() {
    ::close(bottom_fd_);
    remove_below(top_fd_);
    ::close(top_fd_);
  }
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

  int bottom_fd() const { return bottom_fd_; }
  const std::string& bottom() const { return path_; }

 private:
  std::string path_;
  int top_fd_ = -1;
  int bottom_fd_ = -1;
};

enum class WalkerKind { Sync, Async };

std::unique_ptr<quendrel::traversal::FilesystemTraversal> make_walker(WalkerKind kind, const std::string& root) {
  if (kind == WalkerKind::Sync) {
    auto made = quendrel::traversal::DepthFirstFsTraversalDal::create({root}, {});
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : nullptr;
  }
  auto made = quendrel::traversal::BreadthFirstFsTraversalDal::create({root}, {});
  EXPECT_TRUE(made.has_value());
  return made ? std::move(*made) : nullptr;
}

ContentReaderFactory real_readers() {
  return [](std::string_view path) -> std::unique_ptr<ContentReader> {
    return std::make_unique<CachedFileReader<PosixUncachedFileReader>>(PosixUncachedFileReader(std::string(path)));
  };
}

struct Outcome {
  std::vector<ScanItem> items;
  std::uint32_t inspection_errors = 0;
  std::uint32_t extraction_errors = 0;
  std::uint32_t traversal_errors = 0;
};

// A file-system scan of `paths` with the sniff and the certificate
// extractor, keeping what the sink pulls.
Outcome scan(quendrel::traversal::PathStreamPtr paths, const quendrel::traversal::FilesystemTraversalMetrics& walk,
             const ContentReaderFactory& factory, const std::string& config, std::size_t workers = 1) {
  static const quendrel::engine::extractors::SharedMatchAndExtract sniff;
  static const quendrel::engine::extractors::X509MatchAndExtract certificates;
  Outcome out;
  PipelineOptions options;
  options.workers = workers;
  options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto sink = [&out](quendrel::model::HostInfo,
                     ScanItemStreamPtr items) -> quendrel::common::Result<void, quendrel::common::AnyError> {
    while (auto item = items->next()) out.items.push_back(std::move(*item));
    return {};
  };
  auto metrics = quendrel::traversal::perform_local_fs_scan({&sniff, &certificates}, std::move(paths), walk, sink,
                                                            quendrel::model::HostInfo{"id", "host", {}, "os"}, config,
                                                            factory, options);
  ::close(options.progress_fd);
  EXPECT_TRUE(metrics.has_value());
  if (metrics) {
    out.inspection_errors = (*metrics)->get_inspection_errors_count();
    out.extraction_errors = (*metrics)->get_extraction_errors_count();
  }
  out.traversal_errors = walk.get_errors_count();
  return out;
}

Outcome scan_tree(WalkerKind kind, const std::string& root, const ContentReaderFactory& factory,
                  const std::string& config) {
  auto walker = make_walker(kind, root);
  if (walker == nullptr) return {};
  return scan(walker->traverse_filesystem(), walker->metrics(), factory, config);
}

std::string describe(const ScanItem& item) {
  if (!item) return "Err " + item.error().text_form();
  const auto& fs = std::get<quendrel::model::FilesystemScannedObject>(item->object);
  return "Ok " + fs.file_info.file_path;
}

TEST(LongPaths, BothWalkersReadAFileBeyondPathMaxWithItsOwnerAndTime) {
  TempTree t;
  DeepChain chain(t.root(), 40);
  ASSERT_GT(chain.bottom().size(), static_cast<std::size_t>(PATH_MAX));
  const std::string bytes = fixture_bytes();
  ASSERT_FALSE(bytes.empty());
  write_at(chain.bottom_fd(), "cert.pem", bytes, 0644);
  const timespec times[2] = {{1609459200, 0}, {1609459200, 0}};
  ASSERT_EQ(::utimensat(chain.bottom_fd(), "cert.pem", times, 0), 0);
  const std::string path = chain.bottom() + "/cert.pem";

  for (WalkerKind kind : {WalkerKind::Sync, WalkerKind::Async}) {
    SCOPED_TRACE(kind == WalkerKind::Sync ? "sync walker" : "async walker");
    const Outcome o = scan_tree(kind, t.root(), real_readers(), t.path("scan.config.yaml"));
    ASSERT_EQ(o.items.size(), 1u) << (o.items.empty() ? "no item" : describe(o.items[0]));
    ASSERT_TRUE(o.items[0].has_value()) << describe(o.items[0]);
    const auto& fs = std::get<quendrel::model::FilesystemScannedObject>(o.items[0]->object);
    EXPECT_EQ(fs.file_info.file_path, path);
    EXPECT_TRUE(std::holds_alternative<quendrel::model::CryptographicMetadata::Certificate>(fs.metadata.value));
    EXPECT_EQ(fs.file_info.file_size, bytes.size());
    ASSERT_TRUE(fs.file_info.file_permissions.has_value());
    EXPECT_EQ(fs.file_info.file_permissions->user.id, std::to_string(::geteuid()));
    EXPECT_EQ(fs.file_info.modification_unix_millis, 1609459200000u);
    EXPECT_EQ(o.inspection_errors, 0u);
    EXPECT_EQ(o.extraction_errors, 0u);
    EXPECT_EQ(o.traversal_errors, 0u);
  }
}

// Reads the file, then removes it before its owner is asked for, as another
// process might.
class RemovedAfterReading final : public ContentReader {
 public:
  RemovedAfterReading(std::string path, int dir_fd, std::string name)
      : inner_(std::move(path)), dir_fd_(dir_fd), name_(std::move(name)) {}
  quendrel::common::Result<quendrel::engine::ByteChunk, quendrel::common::IoError> read() override {
    auto r = inner_.read();
    ::unlinkat(dir_fd_, name_.c_str(), 0);
    return r;
  }
  quendrel::common::Result<quendrel::common::Bytes, quendrel::common::IoError> read_prefix(std::size_t n) override {
    return inner_.read_prefix(n);
  }
  quendrel::common::Result<std::optional<std::uint64_t>, quendrel::common::IoError> size() override {
    return inner_.size();
  }
  quendrel::common::Result<quendrel::model::Permissions, quendrel::common::IoError> permissions() override {
    return inner_.permissions();
  }
  quendrel::common::Result<quendrel::engine::FileTime, quendrel::common::IoError> modification_date_time() override {
    return inner_.modification_date_time();
  }
  bool read_failed() const override { return inner_.read_failed(); }

 private:
  PosixUncachedFileReader inner_;
  int dir_fd_;
  std::string name_;
};

TEST(LongPaths, AFileBeyondPathMaxThatVanishesAfterReadingGivesAnErrorItem) {
  TempTree t;
  DeepChain chain(t.root(), 40);
  write_at(chain.bottom_fd(), "cert.pem", fixture_bytes(), 0644);
  const std::string path = chain.bottom() + "/cert.pem";
  const int dir_fd = chain.bottom_fd();
  const ContentReaderFactory factory = [dir_fd](std::string_view p) -> std::unique_ptr<ContentReader> {
    return std::make_unique<CachedFileReader<RemovedAfterReading>>(
        RemovedAfterReading(std::string(p), dir_fd, "cert.pem"));
  };
  const Outcome o = scan_tree(WalkerKind::Sync, t.root(), factory, t.path("scan.config.yaml"));
  ASSERT_EQ(o.items.size(), 1u);
  ASSERT_FALSE(o.items[0].has_value());
  EXPECT_EQ(o.items[0].error().text_form(),
            "ContentReaderError { message: \"`perform_local_fs_scan()`: Error reading file \\\"" + path +
                "\\\" permissions\", cause: Os { code: 2, kind: NotFound, message: \"No such file or directory\" } }");
  EXPECT_EQ(o.extraction_errors, 1u);
  // It was read; losing its owner afterwards is an extraction error only.
  EXPECT_EQ(o.inspection_errors, 0u);
}

// Passes the walk on, removing `victim` as soon as it is listed, as if
// another process deleted it between the listing and the open.
class RemovedOnceListed final : public quendrel::traversal::PathStream {
 public:
  RemovedOnceListed(quendrel::traversal::PathStreamPtr inner, std::string victim)
      : inner_(std::move(inner)), victim_(std::move(victim)) {}
  std::optional<quendrel::traversal::PathItem> next() override {
    auto item = inner_->next();
    if (item && *item && **item == victim_) ::unlink(victim_.c_str());
    return item;
  }

 private:
  quendrel::traversal::PathStreamPtr inner_;
  std::string victim_;
};

TEST(UnreadableFiles, EachRegularFileTheAccountMayNotReadIsCountedOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a file that an unprivileged account may not read";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody' to run the scan as";
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;

  TempTree t;
  t.chmod("", 0755);
  const std::string bytes = fixture_bytes();
  const int root_fd = ::open(t.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root_fd, 0);
  write_at(root_fd, "open.pem", bytes, 0644);
  write_at(root_fd, "secret.pem", bytes, 0600);
  // Deep and unreadable: counted as well, not lost to the path's length.
  DeepChain chain(t.root(), 40);
  write_at(chain.bottom_fd(), "deep-secret.pem", bytes, 0600);
  ASSERT_EQ(::mkfifoat(root_fd, "fifo", 0600), 0);
  t.dir("mine");
  ASSERT_EQ(::chown(t.path("mine").c_str(), uid, gid), 0);
  t.file("mine/gone.pem", bytes);
  ::close(root_fd);
  for (const char* name : {"secret.pem", "fifo"}) {
    ASSERT_EQ(::chown(t.path(name).c_str(), 0, 0), 0);
  }

  // With one worker and with a pool of them: the count is the file's, not
  // the pipeline's.
  for (const std::size_t workers : {std::size_t{1}, std::size_t{4}})
    for (WalkerKind kind : {WalkerKind::Sync, WalkerKind::Async}) {
      SCOPED_TRACE(std::string(kind == WalkerKind::Sync ? "sync walker, " : "async walker, ") +
                   std::to_string(workers) + " workers");
      t.file("mine/gone.pem", bytes);
      int report[2];
      ASSERT_EQ(::pipe(report), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(report[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        auto walker = make_walker(kind, t.root());
        if (walker == nullptr) ::_exit(4);
        const Outcome o =
            scan(std::make_unique<RemovedOnceListed>(walker->traverse_filesystem(), t.path("mine/gone.pem")),
                 walker->metrics(), real_readers(), t.path("scan.config.yaml"), workers);
        std::string text = std::to_string(o.inspection_errors) + " " + std::to_string(o.extraction_errors) + " " +
                           std::to_string(o.traversal_errors);
        for (const auto& item : o.items) text += "\n" + describe(item);
        (void)!::write(report[1], text.data(), text.size());
        ::_exit(0);
      }
      ::close(report[1]);
      std::string text;
      char buf[4096];
      for (ssize_t got; (got = ::read(report[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(got));
      ::close(report[0]);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
      // Two inspection errors (secret.pem and deep-secret.pem): the FIFO is no
      // file to inspect and gone.pem was no longer there.
      EXPECT_EQ(text, "2 0 0\nOk " + t.path("open.pem"));
    }
}

}  // namespace
