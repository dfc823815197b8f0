// The pipeline with several files examined at once: the same items in the
// same order and the same counts as with one, a bounded run-ahead, a
// bounded amount of file content held, prompt stopping, and a watchdog that
// blames only the file that hangs.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/render.hpp"
#include "engine/content_readers.hpp"
#include "model/finding.hpp"
#include "platform/file_reader.hpp"
#include "support/temp_dir.hpp"
#include "traversal/local_fs_pipeline.hpp"
#include "traversal/parallel_files.hpp"
#include "traversal/walkers.hpp"
#include "traversal/watchdog_services.hpp"

namespace {

using namespace std::chrono_literals;
using quendrel::engine::ByteChunk;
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
using quendrel::traversal::ContentReaderFactory;
using quendrel::traversal::PathItem;
using quendrel::traversal::perform_local_fs_scan;
using quendrel::traversal::PipelineOptions;
using quendrel::traversal::ScanItem;
using quendrel::traversal::ScanItemStream;
using quendrel::traversal::ScanItemStreamPtr;
using TempTree = test_support::TempDir;

std::string prefix_of(ContentReader& reader) {
  auto bytes = reader.read_prefix(1024);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string content_of(ContentReader& reader) {
  auto chunk = reader.read();
  return chunk ? std::string((*chunk)->begin(), (*chunk)->end()) : std::string();
}

// A short pause that differs from path to path, so that the workers finish
// their files out of walk order.
void jitter(std::string_view path) {
  std::this_thread::sleep_for(std::chrono::microseconds(std::hash<std::string_view>{}(path) % 3000));
}

// Content rules of the generated tree: "K..." is a key (its fingerprint is
// the whole content), "N<k>" a network log of k records (more than the pool
// keeps in a batch, for a few), a content holding
// "E" makes the error extractor fail. Each extractor reads the whole file
// the way the real ones do.
class KeyExtractor final : public MatchAndExtract {
 public:
  bool matches(std::string_view, ContentReader& reader, FileContext&) const override {
    return prefix_of(reader).starts_with('K');
  }
  ExtractResult extract(std::string_view path, ContentReader& reader, FileContext&) const override {
    jitter(path);
    const std::string content = content_of(reader);
    quendrel::model::SymmetricKeyMetadata key{};
    key.fingerprint = quendrel::common::Bytes(content.begin(), content.end());
    return std::make_unique<OnPremCryptographicMetadata>(
        CryptographicMetadata{CryptographicMetadata::SymmetricKey{key}});
  }
};

class LogExtractor final : public MatchAndExtract {
 public:
  bool matches(std::string_view, ContentReader& reader, FileContext&) const override {
    return prefix_of(reader).starts_with('N');
  }
  ExtractResult extract(std::string_view path, ContentReader& reader, FileContext&) const override {
    jitter(path);
    const std::string content = content_of(reader);
    CryptographicNetworkMetadata n;
    const int records = std::stoi(content.substr(1));
    for (int i = 0; i < records; ++i) {
      quendrel::model::DnsMetadata dns{};
      dns.query = std::string(path) + "#" + std::to_string(i);
      n.zeek.push_back(quendrel::model::ZeekMetadata{dns});
    }
    if (n.zeek.empty()) return nullptr;
    return std::make_unique<OnPremCryptographicMetadata>(std::move(n));
  }
};

class ErrorExtractor final : public MatchAndExtract {
 public:
  bool matches(std::string_view, ContentReader& reader, FileContext&) const override {
    return prefix_of(reader).find('E') != std::string::npos;
  }
  ExtractResult extract(std::string_view path, ContentReader&, FileContext&) const override {
    jitter(path);
    return std::unexpected(quendrel::engine::misc_error("cannot read " + std::string(path)));
  }
};

// A sink that takes every item and keeps none.
quendrel::common::Result<void, quendrel::common::AnyError> drain(quendrel::model::HostInfo, ScanItemStreamPtr items) {
  while (items->next()) {}
  return {};
}

// One line per item, with everything the pipeline put into it.
std::string listing_line(const ScanItem& item) {
  if (!item) return "Err " + item.error().text_form() + "\n";
  std::string line;
  const quendrel::model::FileInfo* info = nullptr;
  if (const auto* fs = std::get_if<FilesystemScannedObject>(&item->object)) {
    const auto& key = std::get<CryptographicMetadata::SymmetricKey>(fs->metadata.value);
    line = "Key " + std::string(key.value.fingerprint->begin(), key.value.fingerprint->end());
    info = &fs->file_info;
  } else {
    const auto& net = std::get<NetworkLogScannedObject>(item->object);
    line = "Net " + std::to_string(net.metadata.zeek.size()) + " " +
           *std::get<quendrel::model::DnsMetadata>(net.metadata.zeek.at(0).record).query;
    info = &net.file_info;
  }
  line += " @ " + info->file_path + " size " + std::to_string(info->file_size.value_or(0)) + " owner " +
          (info->file_permissions ? info->file_permissions->user.name : "-") + " mtime " +
          std::to_string(info->modification_unix_millis) + "\n";
  return line;
}

ContentReaderFactory real_reader_factory() {
  using Reader = quendrel::engine::CachedFileReader<quendrel::engine::PosixUncachedFileReader>;
  return [](std::string_view path) -> std::unique_ptr<ContentReader> {
    return std::make_unique<Reader>(quendrel::engine::PosixUncachedFileReader(std::string(path)));
  };
}

// A listing of one directory fails part-way when it is named "broken".
struct dirent* readdir_failing_in_broken(DIR* dir) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", ::dirfd(dir));
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)).ends_with("/broken")) {
    errno = EIO;
    return nullptr;
  }
  return ::readdir(dir);
}

struct ScanRun {
  std::string listing;
  std::string counts;
};

// Scans `root` with the walker and the three extractors above, skipping
// what `excluded` matches and what the configuration dead-lists.
ScanRun scan_tree(const std::string& root, const std::string& config, std::size_t workers) {
  quendrel::traversal::WalkerOptions walker_options;
  walker_options.read_dir = readdir_failing_in_broken;
  auto walker =
      quendrel::traversal::BreadthFirstFsTraversalDal::create({root}, {".*/excluded-[0-9]+$"}, walker_options);
  EXPECT_TRUE(walker.has_value());
  static const KeyExtractor keys;
  static const LogExtractor logs;
  static const ErrorExtractor errors;
  ScanRun run;
  auto sink = [&run](quendrel::model::HostInfo,
                     ScanItemStreamPtr items) -> quendrel::common::Result<void, quendrel::common::AnyError> {
    while (auto item = items->next()) run.listing += listing_line(*item);
    return {};
  };
  PipelineOptions options;
  options.workers = workers;
  options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto result =
      perform_local_fs_scan({&keys, &logs, &errors}, (*walker)->traverse_filesystem(), (*walker)->metrics(), sink,
                            quendrel::model::HostInfo{"id", "host", {}, "os"}, config, real_reader_factory(), options);
  ::close(options.progress_fd);
  EXPECT_TRUE(result.has_value());
  if (result) {
    const auto& m = **result;
    run.counts = "inspected " + std::to_string(m.get_inspected_entries_count()) + " extracted " +
                 std::to_string(m.get_extracted_metadata_count()) + " errors " +
                 std::to_string(m.get_extraction_errors_count()) + " traversed " +
                 std::to_string((*walker)->metrics().get_traversed_entries_count()) + " excluded " +
                 std::to_string((*walker)->metrics().get_excluded_entries_count()) + " walk errors " +
                 std::to_string((*walker)->metrics().get_errors_count());
  }
  return run;
}

TEST(ParallelPipeline, EveryWorkerCountGivesTheOneWorkerListingAndCounts) {
  TempTree tree;
  // A few hundred files over nested folders: keys, network logs of zero to
  // four records, failing files, files no extractor wants, empty files,
  // excluded and dead-listed files, a folder whose listing fails.
  int n = 0;
  for (int d = 0; d < 12; ++d) {
    const std::string dir = "d" + std::to_string(d);
    tree.dir(dir);
    tree.dir(dir + "/sub");
    for (int f = 0; f < 25; ++f, ++n) {
      const std::string name = (f % 2 ? dir + "/sub/f" : dir + "/f") + std::to_string(f);
      switch (n % 7) {
        case 0: tree.file(name, "K" + std::to_string(n) + std::string(static_cast<std::size_t>(n % 50), 'k')); break;
        case 1: tree.file(name, "N" + std::to_string(n % 35 == 1 ? 300 + n : n % 5)); break;
        case 2: tree.file(name, "KE" + std::to_string(n)); break;
        case 3: tree.file(name, "junk " + std::to_string(n)); break;
        case 4: tree.file(name, ""); break;
        case 5: tree.file(name, n % 35 == 5 ? "N700E" : "N3E"); break;
        default: tree.file(name, std::string(3000, static_cast<char>('a' + n % 20))); break;
      }
    }
    tree.file(dir + "/excluded-" + std::to_string(d), "K excluded");
  }
  tree.dir("broken");
  tree.file("broken/inside", "K never listed");
  tree.file("d3/dead", "K dead-listed");
  const std::string config = tree.path("scan.config.yaml");
  std::ofstream(config, std::ios::binary) << "roots: []\n# dl:" << tree.path("d3/dead");

  const ScanRun one = scan_tree(tree.root(), config, 1);
  EXPECT_GT(std::count(one.listing.begin(), one.listing.end(), '\n'), 250);
  EXPECT_NE(one.listing.find("Err DalError"), std::string::npos) << "the failing folder is in the listing";
  EXPECT_EQ(one.listing.find("dead-listed"), std::string::npos);
  EXPECT_EQ(one.listing.find("excluded"), std::string::npos);
  for (std::size_t workers : {2u, 8u}) {
    const ScanRun many = scan_tree(tree.root(), config, workers);
    EXPECT_EQ(many.listing, one.listing) << workers << " workers";
    EXPECT_EQ(many.counts, one.counts) << workers << " workers";
  }
}

// What the reader is told of each path's type must come from the walker's
// listing even when another thread walked it, so that a regular file costs
// no extra stat and a FIFO is refused without being opened.
TEST(ParallelPipeline, TheReaderOnAnyWorkerGetsTheTypeTheWalkerListed) {
  TempTree tree;
  for (int d = 0; d < 4; ++d) tree.dir("d" + std::to_string(d));
  for (int i = 0; i < 40; ++i) tree.file("d" + std::to_string(i % 4) + "/f" + std::to_string(i), "junk");
  tree.symlink(tree.path("d0/f0"), "link");
  ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
  auto types_seen = [&](std::size_t workers) {
    auto walker = quendrel::traversal::BreadthFirstFsTraversalDal::create({tree.root()}, {});
    EXPECT_TRUE(walker.has_value());
    static const KeyExtractor keys;
    auto seen = std::make_shared<std::mutex>();
    auto types = std::make_shared<std::map<std::string, int>>();
    const ContentReaderFactory inner = real_reader_factory();
    const ContentReaderFactory factory = [=](std::string_view path) {
      std::lock_guard lock(*seen);
      (*types)[std::string(path)] = quendrel::platform::listed_type(path);
      return inner(path);
    };
    PipelineOptions options;
    options.workers = workers;
    options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto result = perform_local_fs_scan({&keys}, (*walker)->traverse_filesystem(), (*walker)->metrics(), drain, {},
                                        tree.path("none.yaml"), factory, options);
    ::close(options.progress_fd);
    EXPECT_TRUE(result.has_value());
    return *types;
  };
  const auto one = types_seen(1);
  ASSERT_EQ(one.size(), 42u);
  EXPECT_EQ(one.at(tree.path("d1/f1")), DT_REG);
  EXPECT_EQ(one.at(tree.path("link")), DT_LNK);
  EXPECT_EQ(one.at(tree.path("fifo")), DT_FIFO);
  EXPECT_EQ(types_seen(4), one);
}

// A path stream over fixed paths, counting how many were taken.
class CountedPaths final : public quendrel::traversal::PathStream {
 public:
  CountedPaths(std::vector<std::string> paths, std::atomic<int>& taken) : paths_(std::move(paths)), taken_(taken) {}
  std::optional<PathItem> next() override {
    if (pos_ >= paths_.size()) return std::nullopt;
    ++taken_;
    return PathItem(paths_[pos_++]);
  }

 private:
  std::vector<std::string> paths_;
  std::size_t pos_ = 0;
  std::atomic<int>& taken_;
};

std::vector<std::string> numbered_paths(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("/f" + std::to_string(i));
  return out;
}

// Content of a given size for every path; the content's buffers count the
// bytes alive at once. A read of `hung` blocks until `release` is set.
struct Contents {
  std::function<std::size_t(std::string_view)> size_of = [](std::string_view) { return std::size_t{8}; };
  std::string hung;
  std::atomic<bool> release{false};
  std::atomic<std::uint64_t> live{0};
  std::atomic<std::uint64_t> peak{0};
  std::atomic<int> readers{0};
};

class SizedReader final : public ContentReader {
 public:
  SizedReader(std::string path, Contents& contents) : path_(std::move(path)), contents_(contents) {}
  quendrel::common::Result<ByteChunk, quendrel::common::IoError> read() override {
    if (path_ == contents_.hung) {
      while (!contents_.release.load()) std::this_thread::sleep_for(5ms);
    }
    const std::size_t n = contents_.size_of(path_);
    Contents& c = contents_;
    const std::uint64_t now = c.live.fetch_add(n) + n;
    std::uint64_t peak = c.peak.load();
    while (now > peak && !c.peak.compare_exchange_weak(peak, now)) {}
    return ByteChunk(new quendrel::platform::ByteBuffer(n, std::uint8_t{'K'}),
                     [&c, n](const quendrel::platform::ByteBuffer* b) {
                       c.live.fetch_sub(n);
                       delete b;
                     });
  }
  quendrel::common::Result<quendrel::common::Bytes, quendrel::common::IoError> read_prefix(std::size_t) override {
    return quendrel::common::Bytes{'K'};
  }
  quendrel::common::Result<std::optional<std::uint64_t>, quendrel::common::IoError> size() override {
    return std::optional<std::uint64_t>(contents_.size_of(path_));
  }
  quendrel::common::Result<quendrel::model::Permissions, quendrel::common::IoError> permissions() override {
    return quendrel::model::Permissions{};
  }
  quendrel::common::Result<FileTime, quendrel::common::IoError> modification_date_time() override {
    return FileTime(0ns);
  }

 private:
  std::string path_;
  Contents& contents_;
};

ContentReaderFactory sized_factory(Contents& contents) {
  return [&contents](std::string_view path) -> std::unique_ptr<ContentReader> {
    ++contents.readers;
    return std::make_unique<SizedReader>(std::string(path), contents);
  };
}

// Reads the whole file and keeps it while it works on it. Its item is an
// error naming the path; files numbered `item_files` and up give none.
class HoldingExtractor final : public MatchAndExtract {
 public:
  explicit HoldingExtractor(std::chrono::milliseconds work, std::atomic<int>* busy = nullptr,
                            int item_files = std::numeric_limits<int>::max())
      : work_(work), busy_(busy), item_files_(item_files) {}
  bool matches(std::string_view, ContentReader&, FileContext&) const override { return true; }
  ExtractResult extract(std::string_view path, ContentReader& reader, FileContext&) const override {
    if (busy_ != nullptr) ++*busy_;
    auto chunk = reader.read();
    std::this_thread::sleep_for(work_);
    if (busy_ != nullptr) --*busy_;
    if (!chunk) return std::unexpected(quendrel::engine::misc_error("unread " + std::string(path)));
    if (std::stoi(std::string(path.substr(2))) >= item_files_) return nullptr;
    return std::unexpected(quendrel::engine::misc_error(std::string(path)));
  }

 private:
  std::chrono::milliseconds work_;
  std::atomic<int>* busy_;
  int item_files_;
};

std::string message_of(const ScanItem& item) { return item ? std::string("object") : item.error().text_form(); }

TEST(ParallelPipeline, RunsAheadOfAStalledSinkByABoundedNumberOfFiles) {
  for (std::size_t workers : {2u, 8u}) {
    Contents contents;
    std::atomic<int> taken{0};
    const HoldingExtractor one(0ms);
    int examined_while_stalled = 0;
    std::vector<std::string> got;
    auto sink = [&](quendrel::model::HostInfo,
                    ScanItemStreamPtr items) -> quendrel::common::Result<void, quendrel::common::AnyError> {
      got.push_back(message_of(*items->next()));
      std::this_thread::sleep_for(150ms);
      examined_while_stalled = contents.readers.load();
      while (auto item = items->next()) got.push_back(message_of(*item));
      return {};
    };
    PipelineOptions options;
    options.workers = workers;
    options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    quendrel::traversal::FilesystemTraversalMetrics walk;
    TempTree tree;
    auto result = perform_local_fs_scan({&one}, std::make_unique<CountedPaths>(numbered_paths(100), taken), walk, sink,
                                        {}, tree.path("none.yaml"), sized_factory(contents), options);
    ::close(options.progress_fd);
    ASSERT_TRUE(result.has_value());
    // Every file gives an item. The one handed over (its batch always goes
    // on, even after later files have filled the room), room for twice the
    // workers' files with items, and one more file per worker examined and
    // waiting for that room.
    EXPECT_LE(examined_while_stalled, 1 + 3 * static_cast<int>(workers)) << workers;
    EXPECT_GT(examined_while_stalled, 1) << workers;
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i)
      EXPECT_THAT(got[static_cast<std::size_t>(i)], ::testing::HasSubstr("\"/f" + std::to_string(i) + "\""));
  }
}

// Small bounds for the pool on its own.
quendrel::traversal::Limits small_limits(std::size_t workers, std::uint64_t budget) {
  quendrel::traversal::Limits limits;
  limits.workers = workers;
  limits.files_ahead = 16;
  limits.files_with_items = 8;
  limits.content_bytes = budget;
  return limits;
}

// The pool on its own over `paths`, each file's item being the extractor's
// error, if it gives one.
std::vector<std::string> pool_run(Contents& contents, std::vector<std::string> paths, const MatchAndExtract& x,
                                  quendrel::traversal::Limits limits, quendrel::traversal::Timings timings = {}) {
  auto services = quendrel::traversal::start_watchdog_services("/nonexistent/scan.config.yaml", timings);
  EXPECT_TRUE(services.has_value());
  auto file_items = [&x](std::string path, std::unique_ptr<ContentReader> reader) {
    class One final : public ScanItemStream {
     public:
      One(const MatchAndExtract& x, std::string path, std::unique_ptr<ContentReader> reader)
          : x_(x), path_(std::move(path)), reader_(std::move(reader)) {}
      std::optional<ScanItem> next() override {
        if (done_) return std::nullopt;
        done_ = true;
        FileContext context;
        auto r = x_.extract(path_, *reader_, context);
        if (r) return std::nullopt;
        return ScanItem(std::unexpected(std::move(r.error())));
      }

     private:
      const MatchAndExtract& x_;
      std::string path_;
      std::unique_ptr<ContentReader> reader_;
      bool done_ = false;
    };
    return ScanItemStreamPtr(std::make_unique<One>(x, std::move(path), std::move(reader)));
  };
  auto stream = quendrel::traversal::parallel_file_items(
      quendrel::traversal::stream_of(std::vector<PathItem>(paths.begin(), paths.end())), services->watchdog,
      services->dead_letters, sized_factory(contents), file_items,
      [](quendrel::traversal::WalkerError) { return ScanItem(std::unexpected(quendrel::engine::misc_error("walk"))); },
      limits);
  std::vector<std::string> got;
  while (auto item = stream->next()) got.push_back(message_of(*item));
  return got;
}

TEST(ParallelPipeline, ContentHeldStaysWithinTheBudgetPlusTheOldestFile) {
  Contents contents;
  // Runs of huge files (each alone over the budget) among small ones.
  contents.size_of = [](std::string_view path) -> std::size_t {
    const int i = std::stoi(std::string(path.substr(2)));
    return (i % 10 >= 3 && i % 10 <= 6) ? 1000 : 40;
  };
  const auto paths = numbered_paths(40);
  const HoldingExtractor holding(10ms);
  const auto got = pool_run(contents, paths, holding, small_limits(4, 100));
  ASSERT_EQ(got.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_THAT(got[i], ::testing::HasSubstr("\"" + paths[i] + "\""));
  EXPECT_LE(contents.peak.load(), 100u + 1000u);
  EXPECT_EQ(contents.live.load(), 0u) << "every buffer released";
}

// The items of one file, made as they are asked for, each an error naming
// the path and its place; it counts the items made and the streams alive.
class CountedItems final : public ScanItemStream {
 public:
  struct Counts {
    std::atomic<long> made{0};
    std::atomic<int> alive{0};
    std::atomic<int> most_alive{0};
  };
  CountedItems(std::string path, int n, Counts& counts) : path_(std::move(path)), n_(n), counts_(counts) {
    const int now = ++counts_.alive;
    int most = counts_.most_alive.load();
    while (now > most && !counts_.most_alive.compare_exchange_weak(most, now)) {}
  }
  CountedItems(const CountedItems&) = delete;
  CountedItems& operator=(const CountedItems&) = delete;
  ~CountedItems() override { --counts_.alive; }
  std::optional<ScanItem> next() override {
    if (i_ == n_) return std::nullopt;
    ++counts_.made;
    return ScanItem(std::unexpected(quendrel::engine::misc_error(path_ + "#" + std::to_string(i_++))));
  }

 private:
  std::string path_;
  int n_;
  int i_ = 0;
  Counts& counts_;
};

struct StreamingRun {
  std::vector<std::string> got;
  // Items made and not yet taken, at most.
  long most_ahead = 0;
};

// The pool over `paths`, file `p` giving `items_of(p)` items, and a consumer
// that pauses every 20 items so that the workers run ahead of it.
StreamingRun streaming_run(const std::vector<std::string>& paths,
                           const std::function<int(const std::string&)>& items_of, CountedItems::Counts& counts,
                           quendrel::traversal::Limits limits) {
  Contents contents;
  auto services = quendrel::traversal::start_watchdog_services("/nonexistent/scan.config.yaml");
  EXPECT_TRUE(services.has_value());
  auto file_items = [&](std::string path, std::unique_ptr<ContentReader>) {
    const int n = items_of(path);
    return ScanItemStreamPtr(std::make_unique<CountedItems>(std::move(path), n, counts));
  };
  auto stream = quendrel::traversal::parallel_file_items(
      quendrel::traversal::stream_of(std::vector<PathItem>(paths.begin(), paths.end())), services->watchdog,
      services->dead_letters, sized_factory(contents), file_items,
      [](quendrel::traversal::WalkerError) { return ScanItem(std::unexpected(quendrel::engine::misc_error("walk"))); },
      limits);
  StreamingRun run;
  while (auto item = stream->next()) {
    run.got.push_back(message_of(*item));
    if (run.got.size() % 20 == 0) std::this_thread::sleep_for(1ms);
    run.most_ahead = std::max(run.most_ahead, counts.made.load() - static_cast<long>(run.got.size()));
  }
  return run;
}

std::vector<std::string> expected_items(const std::vector<std::string>& paths,
                                        const std::function<int(const std::string&)>& items_of) {
  std::vector<std::string> expected;
  for (const auto& path : paths) {
    for (int i = 0; i < items_of(path); ++i) {
      expected.push_back("MiscError { message: \"" + path + "#" + std::to_string(i) + "\" }");
    }
  }
  return expected;
}

// /f3 and /f4 give 1000 items each, every other file one, and the consumer
// takes its time: the items made and not yet taken stay within the first
// items of the two (the consumer makes the rest as it takes them), plus the
// room for the others.
TEST(ParallelPipeline, AFileWithManyItemsHandsThemOverAsTheConsumerTakesThem) {
  const auto paths = numbered_paths(30);
  const auto items_of = [](const std::string& path) { return path == "/f3" || path == "/f4" ? 1000 : 1; };
  for (std::size_t workers : {2u, 4u}) {
    CountedItems::Counts counts;
    auto limits = small_limits(workers, 1 << 20);
    limits.stream_after = 16;
    const StreamingRun run = streaming_run(paths, items_of, counts, limits);
    EXPECT_EQ(run.got, expected_items(paths, items_of)) << workers << " workers";
    EXPECT_LE(run.most_ahead, 2 * 17 + 8 + static_cast<long>(workers)) << workers << " workers";
  }
}

// Every file streams, and there are many more of them than workers, in
// batches of every size: the files alive at once (each keeping its reader
// and first items) are bounded by the workers, not by the files, whether
// the consumer keeps up or lags behind.
TEST(ParallelPipeline, FilesHandedOverStayBoundedHoweverManyStream) {
  const auto paths = numbered_paths(150);
  const auto items_of = [](const std::string& path) { return path == "/f7" ? 5 : 40; };
  for (std::size_t workers : {1u, 2u, 8u}) {
    CountedItems::Counts counts;
    auto limits = small_limits(workers, 1 << 20);
    limits.files_ahead = 4096;
    limits.stream_after = 8;
    const StreamingRun run = streaming_run(paths, items_of, counts, limits);
    EXPECT_EQ(run.got, expected_items(paths, items_of)) << workers << " workers";
    // The consumer's batch: the file it is on, one more handed over and one
    // its worker holds; two of later batches; one file on each other worker.
    EXPECT_LE(counts.most_alive.load(), static_cast<int>(workers) + 4) << workers << " workers";
    EXPECT_EQ(counts.alive.load(), 0) << workers << " workers";
  }
}

TEST(ParallelPipeline, AFailingSinkStopsAndJoinsTheWorkersBeforeTheScanReturns) {
  constexpr int kWorkers = 8;
  struct Case {
    const char* name;
    int item_files;
    // Each file's work; a pause of the consumer's thread that long between
    // the count below and the stop would let a worker begin one more file.
    std::chrono::milliseconds work;
    // How long the sink takes before it fails: long enough for the workers
    // to be deep in their batches.
    std::chrono::milliseconds before_failing;
  };
  // Most files give no item, and so never wait for the consumer: only the
  // stop itself can end their batches early.
  for (const Case& c : {Case{"every file gives an item", std::numeric_limits<int>::max(), 5ms, 0ms},
                        Case{"item-less files after the third", 3, 20ms, 100ms}}) {
    Contents contents;
    std::atomic<int> taken{0};
    std::atomic<int> busy{0};
    const HoldingExtractor slow(c.work, &busy, c.item_files);
    int examined_at_failure = 0;
    auto sink = [&](quendrel::model::HostInfo,
                    ScanItemStreamPtr items) -> quendrel::common::Result<void, quendrel::common::AnyError> {
      for (int i = 0; i < 3; ++i) (void)items->next();
      std::this_thread::sleep_for(c.before_failing);
      examined_at_failure = contents.readers.load();
      return std::unexpected(quendrel::common::AnyError::from_text("StdoutWriteError { }"));
    };
    PipelineOptions options;
    options.workers = kWorkers;
    options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    quendrel::traversal::FilesystemTraversalMetrics walk;
    TempTree tree;
    auto result = perform_local_fs_scan({&slow}, std::make_unique<CountedPaths>(numbered_paths(10000), taken), walk,
                                        sink, {}, tree.path("none.yaml"), sized_factory(contents), options);
    ::close(options.progress_fd);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_THAT(result.error().text_form(), ::testing::StartsWith("SinkError {")) << c.name;
    EXPECT_EQ(busy.load(), 0) << c.name << ": no worker is still extracting";
    // At most the file each worker was in the middle of, or had just begun
    // as the stop came.
    EXPECT_LE(contents.readers.load() - examined_at_failure, kWorkers) << c.name << ": files examined after the stop";
    if (c.item_files == std::numeric_limits<int>::max()) {
      // Three handed over, the room for twice the workers, one more
      // waiting per worker.
      EXPECT_LE(contents.readers.load(), 3 + 2 * kWorkers + kWorkers) << c.name;
    } else {
      EXPECT_GT(examined_at_failure, 2 * kWorkers) << c.name << ": the workers were into their batches";
    }
    const int at_return = taken.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(taken.load(), at_return) << c.name << ": no worker is still taking paths";
    EXPECT_EQ(contents.live.load(), 0u) << c.name;
  }
}

class JitteryExtractor final : public MatchAndExtract {
 public:
  bool matches(std::string_view, ContentReader&, FileContext&) const override { return true; }
  ExtractResult extract(std::string_view path, ContentReader&, FileContext&) const override {
    jitter(path);
    return std::unexpected(quendrel::engine::misc_error("found " + std::string(path)));
  }
};

class ThrowingExtractor final : public MatchAndExtract {
 public:
  bool matches(std::string_view, ContentReader&, FileContext&) const override { return true; }
  ExtractResult extract(std::string_view path, ContentReader&, FileContext&) const override {
    if (path == "/f5") throw std::runtime_error("out of memory");
    return nullptr;
  }
};

// /f5 gives its first extractor's item, then the second one throws: the
// sink gets that item, then the exception, whatever the worker count.
TEST(ParallelPipeline, AnExceptionInAWorkerReachesTheSinkAfterTheFilesItemsAsWithOneWorker) {
  for (std::size_t workers : {1u, 4u}) {
    Contents contents;
    std::atomic<int> taken{0};
    const JitteryExtractor finder;
    const ThrowingExtractor thrower;
    std::vector<std::string> got;
    auto sink = [&got](quendrel::model::HostInfo,
                       ScanItemStreamPtr items) -> quendrel::common::Result<void, quendrel::common::AnyError> {
      while (auto item = items->next()) got.push_back(message_of(*item));
      return {};
    };
    PipelineOptions options;
    options.workers = workers;
    options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    quendrel::traversal::FilesystemTraversalMetrics walk;
    TempTree tree;
    EXPECT_THROW(
        (void)perform_local_fs_scan({&finder, &thrower}, std::make_unique<CountedPaths>(numbered_paths(50), taken),
                                    walk, sink, {}, tree.path("none.yaml"), sized_factory(contents), options),
        std::runtime_error)
        << workers;
    ::close(options.progress_fd);
    ASSERT_EQ(got.size(), 6u) << workers << " workers";
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_THAT(got[i], ::testing::HasSubstr("found /f" + std::to_string(i))) << workers << " workers";
  }
}

// Five paths, a walk failure, five more paths, then the walker throws.
class FailingWalk final : public quendrel::traversal::PathStream {
 public:
  std::optional<PathItem> next() override {
    const int i = pos_++;
    if (i == 5) {
      return PathItem(std::unexpected(quendrel::traversal::TraversalError{
          "listing failed", quendrel::common::AnyError::from_text("Os { code: 5 }")}));
    }
    if (i <= 10) return PathItem("/f" + std::to_string(i < 5 ? i : i - 1));
    throw std::runtime_error("walker gave up");
  }

 private:
  int pos_ = 0;
};

TEST(ParallelPipeline, WalkFailuresAndAThrowingWalkerReachTheSinkInWalkOrder) {
  std::vector<std::string> first;
  for (std::size_t workers : {1u, 2u, 8u}) {
    Contents contents;
    const JitteryExtractor jittery;
    std::vector<std::string> got;
    auto sink = [&got](quendrel::model::HostInfo,
                       ScanItemStreamPtr items) -> quendrel::common::Result<void, quendrel::common::AnyError> {
      while (auto item = items->next()) got.push_back(message_of(*item));
      return {};
    };
    PipelineOptions options;
    options.workers = workers;
    options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    quendrel::traversal::FilesystemTraversalMetrics walk;
    TempTree tree;
    try {
      (void)perform_local_fs_scan({&jittery}, std::make_unique<FailingWalk>(), walk, sink, {}, tree.path("none.yaml"),
                                  sized_factory(contents), options);
      ADD_FAILURE() << "the walker's exception was lost with " << workers << " workers";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "walker gave up") << workers;
    }
    ::close(options.progress_fd);
    ASSERT_EQ(got.size(), 11u) << workers;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::string expected = i == 5 ? "listing failed" : "found /f" + std::to_string(i < 5 ? i : i - 1);
      EXPECT_THAT(got[i], ::testing::HasSubstr(expected)) << workers << " workers, item " << i;
    }
    if (first.empty()) first = got;
    EXPECT_EQ(got, first) << workers << " workers";
  }
}

// The watchdog on real time with short limits, in a child process: the
// meltdown ends it with 17. The configuration file's path reaches the child
// through the environment, so the parent can read what the child appended.
constexpr quendrel::traversal::Timings kShort{300ms, 10ms};
constexpr const char* kConfigVariable = "QUENDREL_TEST_MELTDOWN_CONFIG";

void scan_with_one_hung_file(const std::string& config) {
  Contents contents;
  contents.hung = "/f7";
  // Most files yield nothing: a worker that goes idle after such a file
  // must not leave it in its slot.
  class Picky final : public MatchAndExtract {
   public:
    bool matches(std::string_view, ContentReader&, FileContext&) const override { return true; }
    ExtractResult extract(std::string_view path, ContentReader& reader, FileContext&) const override {
      (void)reader.read();
      if (path == "/f2" || path == "/f9") std::this_thread::sleep_for(100ms);
      if (path == "/f3") return std::unexpected(quendrel::engine::misc_error("found"));
      return nullptr;
    }
  } picky;
  std::atomic<int> taken{0};
  PipelineOptions options;
  options.workers = 4;
  options.watchdog = kShort;
  options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  quendrel::traversal::FilesystemTraversalMetrics walk;
  // Should the watchdog never act, the hung read gives up and the child
  // ends with 0, which fails the test.
  std::thread([&contents] {
    std::this_thread::sleep_for(10s);
    contents.release = true;
  }).detach();
  (void)perform_local_fs_scan({&picky}, std::make_unique<CountedPaths>(numbered_paths(40), taken), walk, drain, {},
                              config, sized_factory(contents), options);
  std::_Exit(0);
}

TEST(ParallelPipelineWatchdog, AMeltdownDeadListsOnlyTheHungFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this body again and takes the parent's path.
  std::optional<TempTree> tree;
  const char* given = std::getenv(kConfigVariable);
  std::string config;
  if (given != nullptr) {
    config = given;
  } else {
    tree.emplace();
    config = tree->path("scan.config.yaml");
    std::ofstream(config, std::ios::binary) << "roots: []\n";
    ::setenv(kConfigVariable, config.c_str(), 1);
  }
  EXPECT_EXIT(scan_with_one_hung_file(config), ::testing::ExitedWithCode(17),
              "## watchdog kicked in after failing to scan files \\[\"/f7\"\\]");
  ::unsetenv(kConfigVariable);
  std::ifstream in(config, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "roots: []\n\n# dl:/f7");
}


// One file outlasts the timeout but ends within its grace period while the
// other workers go on asking for work: they wait for the watchdog to take
// work again, and every path of the walk is still examined.
void scan_past_one_slow_file() {
  Contents contents;
  contents.hung = "/f7";
  // Each file takes a while and yields nothing, so the walk is still going
  // when the slow file turns overdue and no run-ahead bound holds it back.
  class Slow final : public MatchAndExtract {
   public:
    bool matches(std::string_view, ContentReader&, FileContext&) const override { return true; }
    ExtractResult extract(std::string_view path, ContentReader& reader, FileContext&) const override {
      (void)reader.read();
      std::this_thread::sleep_for(25ms);
      std::lock_guard lock(mutex);
      seen.emplace_back(path);
      return nullptr;
    }
    mutable std::mutex mutex;
    mutable std::vector<std::string> seen;
  } slow;
  std::atomic<int> taken{0};
  PipelineOptions options;
  options.workers = 4;
  options.watchdog = quendrel::traversal::Timings{400ms, 10ms};
  options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  quendrel::traversal::FilesystemTraversalMetrics walk;
  std::thread([&contents] {
    std::this_thread::sleep_for(600ms);
    contents.release = true;
  }).detach();
  auto result = perform_local_fs_scan({&slow}, std::make_unique<CountedPaths>(numbered_paths(100), taken), walk, drain,
                                      {}, "/nonexistent/scan.config.yaml", sized_factory(contents), options);
  std::sort(slow.seen.begin(), slow.seen.end());
  std::vector<std::string> expected = numbered_paths(100);
  std::sort(expected.begin(), expected.end());
  const bool ok = result.has_value() && slow.seen == expected && taken == 100;
  if (!ok) {
    const std::string report = "examined " + std::to_string(slow.seen.size()) + " of 100 files\n";
    (void)!::write(STDERR_FILENO, report.data(), report.size());
  }
  std::_Exit(ok ? 0 : 1);
}

TEST(ParallelPipelineWatchdog, OtherWorkersWaitOutASlowFileAndTheWholeWalkIsScanned) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(scan_past_one_slow_file(), ::testing::ExitedWithCode(0), "## watchdog: slow file \"/f7\" took");
}

// A file that leaves its slot to wait for the content budget goes back in
// only once the watchdog takes work again, so a hang after the wait still
// ends in the meltdown. /f4 waits for the budget /f2 holds, gets it while
// /f0 is overdue, then hangs.
void hang_after_waiting_for_the_budget() {
  Contents contents;
  contents.size_of = [](std::string_view path) -> std::size_t { return path == "/f2" || path == "/f4" ? 60 : 1; };
  class Timed final : public MatchAndExtract {
   public:
    bool matches(std::string_view, ContentReader&, FileContext&) const override { return true; }
    ExtractResult extract(std::string_view path, ContentReader& reader, FileContext&) const override {
      (void)reader.read();
      if (path == "/f0") std::this_thread::sleep_for(600ms);
      if (path == "/f2") std::this_thread::sleep_for(480ms);
      // /f4 asks once /f2 holds its share.
      if (path == "/f3") std::this_thread::sleep_for(150ms);
      if (path == "/f4") std::this_thread::sleep_for(2500ms);
      return nullptr;
    }
  } timed;
  // Batches of 1, 2 and 4 paths: /f0 alone in the oldest, whose reads
  // always go on; /f2 and /f4 in the two after it, on other workers.
  (void)pool_run(contents, numbered_paths(20), timed, small_limits(3, 100), quendrel::traversal::Timings{400ms, 10ms});
  std::_Exit(0);
}

TEST(ParallelPipelineWatchdog, AFileBackFromWaitingForTheBudgetIsWatchedAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(hang_after_waiting_for_the_budget(), ::testing::ExitedWithCode(17),
              "## watchdog kicked in after failing to scan files \\[\"/f4\"\\]");
}

// /f0 is a log whose records are parts of one extract, read as they are
// asked for; part `stall_at` takes `stall` to make. The other files give
// nothing.
class StreamedLog final : public MatchAndExtract {
 public:
  StreamedLog(int parts, int stall_at, std::chrono::milliseconds stall)
      : parts_(parts), stall_at_(stall_at), stall_(stall) {}
  bool matches(std::string_view path, ContentReader&, FileContext&) const override { return path == "/f0"; }
  ExtractResult extract(std::string_view, ContentReader&, FileContext&) const override { return nullptr; }
  quendrel::engine::ExtractStreamPtr extract_stream(std::string_view, ContentReader&, FileContext&) const override {
    class Parts final : public quendrel::engine::ExtractStream {
     public:
      explicit Parts(const StreamedLog& log) : log_(log) {}
      std::optional<ExtractResult> next() override {
        if (i_ == log_.parts_) return std::nullopt;
        if (i_ == log_.stall_at_) std::this_thread::sleep_for(log_.stall_);
        quendrel::model::DnsMetadata dns{};
        dns.query = "q" + std::to_string(i_++);
        CryptographicNetworkMetadata one;
        one.zeek.push_back(quendrel::model::ZeekMetadata{std::move(dns)});
        return ExtractResult(std::make_unique<OnPremCryptographicMetadata>(std::move(one)));
      }

     private:
      const StreamedLog& log_;
      int i_ = 0;
    };
    return std::make_unique<Parts>(*this);
  }

 private:
  int parts_;
  int stall_at_;
  std::chrono::milliseconds stall_;
};

// Scans the log into a sink that pauses after each item, with standard
// error caught in a file and then passed on. Ends with 0 when every record
// arrived, 3 when a slow file was named though `named_slow` is false.
void scan_a_streamed_log(std::size_t workers, std::chrono::milliseconds sink_pause, int stall_at, bool named_slow) {
  char caught[] = "/tmp/quendrel-watchdog-XXXXXX";
  const int fd = ::mkstemp(caught);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  const StreamedLog log(1800, stall_at, 450ms);
  Contents contents;
  std::atomic<int> taken{0};
  int records = 0;
  auto sink = [&](quendrel::model::HostInfo,
                  ScanItemStreamPtr items) -> quendrel::common::Result<void, quendrel::common::AnyError> {
    while (auto item = items->next()) {
      records += item.has_value() ? 1 : 0;
      std::this_thread::sleep_for(sink_pause);
    }
    return {};
  };
  PipelineOptions options;
  options.workers = workers;
  options.watchdog = quendrel::traversal::Timings{300ms, 10ms};
  options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  quendrel::traversal::FilesystemTraversalMetrics walk;
  auto result = perform_local_fs_scan({&log}, std::make_unique<CountedPaths>(numbered_paths(20), taken), walk, sink, {},
                                      "/nonexistent/scan.config.yaml", sized_factory(contents), options);
  ::dup2(saved, STDERR_FILENO);
  std::ifstream in(caught, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  ::unlink(caught);
  (void)!::write(STDERR_FILENO, text.data(), text.size());
  if (!result.has_value() || records != 1800) std::_Exit(1);
  std::_Exit(!named_slow && text.find("slow file") != std::string::npos ? 3 : 0);
}

// The sink takes about two seconds for the log's 1800 records, many times the
// watchdog's timeout: that time is the sink's, not the file's. A stall in
// the file's own reading is still the file's.
TEST(ParallelPipelineWatchdog, TheSinksTimeIsNotTheFilesButAStallInTheFileIs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (std::size_t workers : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    EXPECT_EXIT(scan_a_streamed_log(workers, 1ms, -1, false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(scan_a_streamed_log(workers, 0ms, 400, true), ::testing::ExitedWithCode(0),
                "## watchdog: slow file \"/f0\" took");
  }
}

}  // namespace
