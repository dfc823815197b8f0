#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/cli_scanner.hpp"
#include "app/extractor_list.hpp"
#include "app/process.hpp"
#include "engine/content_readers.hpp"
#include "engine/extractors/aes.hpp"
#include "engine/extractors/crl.hpp"
#include "engine/extractors/csr.hpp"
#include "engine/extractors/ec.hpp"
#include "engine/extractors/ed25519.hpp"
#include "engine/extractors/encrypted.hpp"
#include "engine/extractors/jose.hpp"
#include "engine/extractors/params.hpp"
#include "engine/extractors/pgp.hpp"
#include "engine/extractors/pkcs12.hpp"
#include "engine/extractors/pkcs7.hpp"
#include "engine/extractors/rsa.hpp"
#include "engine/extractors/shared.hpp"
#include "engine/extractors/ssh.hpp"
#include "engine/extractors/trusted_cert.hpp"
#include "engine/extractors/x509.hpp"
#include "network/network_log.hpp"
#include "sinks/accumulator_sink.hpp"
#include "sinks/stdout_sink.hpp"
#include "support/temp_dir.hpp"

namespace {

using quendrel::app::make_walker;
using quendrel::app::rate_line;
using quendrel::app::scan;
using quendrel::app::scan_banner;
using quendrel::config::DalImpl;

// A file that collects what one piece of the scan writes.
class Capture {
 public:
  Capture() {
    char name[] = "/tmp/quendrel-scan-out-XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
  }
  ~Capture() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  int fd_ = -1;
  std::string path_;
};

quendrel::config::ScannerConfig stdout_config() {
  quendrel::config::ScannerConfig config;
  config.sink.send_to_stdout = true;
  config.sink.send_to_accumulator_server.reset();
  config.dal.common_options.included_root_paths = {"/nonexistent-quendrel-root"};
  return config;
}

quendrel::traversal::ContentReaderFactory no_reader() {
  return [](std::string_view) { return std::unique_ptr<quendrel::engine::ContentReader>(); };
}

TEST(ScanWalker, EveryChoiceGivesItsWalkerOrItsError) {
  const std::vector<std::string> roots = {"/tmp"};
  EXPECT_TRUE(make_walker(std::nullopt, roots, {}).has_value());
  EXPECT_TRUE(make_walker(DalImpl::SyncStatelessFilesystemTraversal, roots, {}).has_value());
  EXPECT_TRUE(make_walker(DalImpl::AsyncStatelessFilesystemTraversal, roots, {}).has_value());

  auto stateful = make_walker(DalImpl::StatefulFilesystemTraversal, roots, {});
  ASSERT_FALSE(stateful.has_value());
  EXPECT_EQ(stateful.error().text_form(),
            "MiscError { message: \"`StatefulFilesystemTraversal` is not yet implemented\" }");
  auto notify = make_walker(DalImpl::LongRunnerFsNotify, roots, {});
  ASSERT_FALSE(notify.has_value());
  EXPECT_EQ(notify.error().text_form(), "MiscError { message: \"`LongRunnerFsNotify` is not yet implemented\" }");
}

TEST(ScanWalker, ABadPatternNamesBothListsAndTheWalkersError) {
  for (auto impl : {DalImpl::SyncStatelessFilesystemTraversal, DalImpl::AsyncStatelessFilesystemTraversal}) {
    auto walker = make_walker(impl, {"/a", "/b"}, {"ok", "("});
    ASSERT_FALSE(walker.has_value());
    const std::string text = walker.error().text_form();
    EXPECT_EQ(text.rfind("DalError { message: \"While scanning roots [\\\"/a\\\", \\\"/b\\\"] but excluding "
                         "[\\\"ok\\\", \\\"(\\\"]\", cause: DalInstantiationError {",
                         0),
              0u)
        << text;
  }
}

TEST(ScanBanner, ListsRootsExclusionsAndTheRate) {
  EXPECT_EQ(scan_banner({"/etc", "C:\\x"}, {"\\.git$"}),
            "  ... now scanning [\"/etc\", \"C:\\\\x\"] -- excluding all paths that match [\"\\\\.git$\"]\n");
  EXPECT_EQ(scan_banner({}, {}), "  ... now scanning [] -- excluding all paths that match []\n");
  const std::pair<std::optional<std::uint32_t>, const char*> rates[] = {
      {std::nullopt, "      at a unlimited filesystem traversal speed\n"},
      {1, "      at a maximum rate of 1 file per second\n"},
      {5, "      at a maximum rate of 5 files per second\n"},
      {4294967295u, "      at a maximum rate of 4294967295 files per second\n"},
  };
  for (const auto& [rate, text] : rates) EXPECT_EQ(rate_line(rate), text);
}

// The order decides which extractor's sniff and split a file sees first, and
// the order of objects in the listing.
TEST(ScanExtractors, TableHoldsTheEighteenInTheirFixedOrder) {
  using namespace quendrel::engine;
  using namespace quendrel::engine::extractors;
  using namespace quendrel::network;
  using quendrel::app::ExtractorSet;
  const std::type_info* expected[] = {
      &typeid(SharedMatchAndExtract),   &typeid(SshMatchAndExtract),   &typeid(X509MatchAndExtract),
      &typeid(RsaMatchAndExtract),      &typeid(EcMatchAndExtract),    &typeid(EncryptedMatchAndExtract),
      &typeid(Ed25519MatchAndExtract),  &typeid(JoseMatchAndExtract),  &typeid(AesMatchAndExtract),
      &typeid(CsrMatchAndExtract),      &typeid(CrlMatchAndExtract),   &typeid(TrustedCertMatchAndExtract),
      &typeid(Pkcs12MatchAndExtract),   &typeid(Pkcs7MatchAndExtract), &typeid(DhParamsMatchAndExtract),
      &typeid(EcParamsMatchAndExtract), &typeid(PgpMatchAndExtract),   &typeid(NetworkLogMatchAndExtract),
  };
  const auto& table = quendrel::app::all_extractors();
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& extractor = *table[i].extractor;
    EXPECT_EQ(typeid(extractor), *expected[i]) << "slot " << i + 1;
    EXPECT_EQ(table[i].set, i + 1 == table.size() ? ExtractorSet::Network : ExtractorSet::Filesystem)
        << "slot " << i + 1;
  }
}

TEST(ScanExtractors, SelectionFollowsTheSwitchesInTableOrder) {
  using quendrel::app::all_extractors;
  using quendrel::app::ExtractorSet;
  using quendrel::app::select_extractors;
  const auto& table = all_extractors();
  ASSERT_FALSE(table.empty());
  // The sniffing extractor runs first, and the network-log one only after
  // every file-system one.
  EXPECT_NE(dynamic_cast<const quendrel::engine::extractors::SharedMatchAndExtract*>(table.front().extractor), nullptr);
  bool seen_network = false;
  std::vector<const quendrel::engine::MatchAndExtract*> file_ones, network_ones, all;
  for (const auto& entry : table) {
    EXPECT_NE(entry.extractor, nullptr);
    if (entry.set == ExtractorSet::Network) {
      seen_network = true;
      network_ones.push_back(entry.extractor);
    } else {
      EXPECT_FALSE(seen_network) << "a file-system extractor after the network one";
      file_ones.push_back(entry.extractor);
    }
    all.push_back(entry.extractor);
  }
  EXPECT_EQ(select_extractors(true, false), file_ones);
  EXPECT_EQ(select_extractors(false, true), network_ones);
  EXPECT_EQ(select_extractors(true, true), all);
  EXPECT_TRUE(select_extractors(false, false).empty());
  // One instance per type: the same table every time.
  EXPECT_EQ(&all_extractors(), &table);
}

TEST(ScanSinks, KeepsTheConfiguredOrderAndNotesTheLocalFile) {
  Capture out;
  quendrel::config::SinkConfig config;
  config.send_to_stdout = true;
  config.send_to_local_file = "/tmp/it's.log";
  config.send_to_accumulator_server = quendrel::config::AccumulatorSinkConfig{};
  config.send_to_accumulator_server->tls.reset();  // plain HTTP: nothing to read at creation
  auto sinks = quendrel::app::sink_factory(config, out.fd());
  ASSERT_TRUE(sinks.has_value()) << sinks.error().text_form();
  ASSERT_EQ(sinks->size(), 2u);
  EXPECT_NE(dynamic_cast<const quendrel::sinks::StdoutSink*>((*sinks)[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<const quendrel::sinks::AccumulatorSink*>((*sinks)[1].get()), nullptr);
  EXPECT_EQ(out.text(), "NOTE: The LocalFileWriter sink is not yet implemented -- not writing to '/tmp/it's.log'\n");
}

TEST(Scan, AWalkerErrorComesBeforeAnyOutput) {
  Capture out;
  auto config = stdout_config();
  config.dal.dal_impl = DalImpl::StatefulFilesystemTraversal;
  auto result = scan(std::move(config), {}, no_reader(), {out.fd(), {}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "Error while scanning the filesystem: MiscError { message: \"`StatefulFilesystemTraversal` is not yet "
            "implemented\" }");
  EXPECT_EQ(out.text(), "");
}

TEST(Scan, BothSwitchesOffEndAfterTheBanner) {
  Capture out;
  auto config = stdout_config();
  config.logic.enabled_scans.filesystem_scan_enabled = false;
  config.logic.enabled_scans.network_scan_enabled = std::nullopt;
  config.logic.throttling_options.maximum_traversed_files_per_second = 1;
  auto result = scan(std::move(config), {}, no_reader(), {out.fd(), {}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Filesystem and Network scans are both disabled, enable one");
  EXPECT_EQ(out.text(),
            "  ... now scanning [\"/nonexistent-quendrel-root\"] -- excluding all paths that match []\n"
            "      at a maximum rate of 1 file per second\n");
}

// The fixture files, the end-to-end tree and a few hundred junk files, some
// of them near misses of the formats the extractors look for.
std::filesystem::path mixed_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  fs::create_directories(root);
  fs::copy(QUENDREL_FIXTURES, root / "fixtures", fs::copy_options::recursive);
  fs::copy(QUENDREL_FIXTURES "/e2e/tree", root / "e2e", fs::copy_options::recursive);
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  auto random = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 33);
  };
  for (int i = 0; i < 200; ++i) {
    const fs::path dir = root / ("junk" + std::to_string(i % 9)) / ("j" + std::to_string(i % 4));
    fs::create_directories(dir);
    std::string content;
    const std::size_t length = random() % 6000;
    switch (i % 5) {
      case 0: content = "-----BEGIN CERTIFICATE-----\nMIIB"; break;
      case 1: content = std::string("\x30\x82\x01\x0a\x02\x82\x01\x01", 8); break;
      case 2: content = "-----BEGIN PRIVATE KEY-----\n"; break;
      default: break;
    }
    while (content.size() < length) content += static_cast<char>(i % 2 ? random() % 256 : 'A' + random() % 26);
    if (i % 5 < 3 && i % 2 == 0) content += "\n-----END CERTIFICATE-----\n";
    std::ofstream(dir / ("f" + std::to_string(i)), std::ios::binary) << content;
  }
  return root;
}

// The scan's output without the timings of the completion report.
std::string without_timings(const std::string& out) {
  std::istringstream in(out);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("  running time: ")) continue;
    if (line.find("_count: ") != std::string::npos) line = line.substr(0, line.find(" -- "));
    kept += line + '\n';
  }
  return kept;
}

TEST(Scan, TheListingIsTheSameForEveryWorkerCount) {
  const test_support::TempDir scratch("quendrel-workers");
  const std::filesystem::path root = scratch.root();
  mixed_tree(root / "tree");
  using Reader = quendrel::engine::CachedFileReader<quendrel::engine::PosixUncachedFileReader>;
  auto factory = [](std::string_view path) -> std::unique_ptr<quendrel::engine::ContentReader> {
    return std::make_unique<Reader>(quendrel::engine::PosixUncachedFileReader(std::string(path)));
  };
  auto run = [&](std::size_t workers) {
    Capture out;
    auto config = stdout_config();
    config.dal.common_options.included_root_paths = {(root / "tree").string()};
    config.dal.common_options.excluded_path_regexes = {".*/junk3/.*", ".*\\.sh$"};
    config.logic.enabled_scans.network_scan_enabled = true;
    config.config_file_path = (root / "none.config.ron").string();
    quendrel::app::ScanOptions options{out.fd(), {}};
    options.pipeline.workers = workers;
    options.pipeline.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The listing goes to standard output itself.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(out.fd(), STDOUT_FILENO);
    auto result = scan(std::move(config), {"id", "host", {}, "os"}, factory, options);
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(options.pipeline.progress_fd);
    EXPECT_TRUE(result.has_value()) << workers;
    return without_timings(out.text());
  };
  const std::string one = run(1);
  EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 100) << one;
  EXPECT_NE(one.find("Ok(Network("), std::string::npos);
  for (std::size_t workers : {2u, 8u}) EXPECT_EQ(run(workers), one) << workers << " workers";
}

TEST(ScanDeathTest, NoSinkStopsTheProcessAfterTheLocalFileNote) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto config = stdout_config();
  config.sink.send_to_stdout = false;
  config.sink.send_to_local_file = "/tmp/out.log";
  EXPECT_EXIT(
      {
        auto r = scan(config, {}, no_reader(), {STDERR_FILENO, {}});
        (void)r;
      },
      ::testing::ExitedWithCode(101),
      "NOTE: The LocalFileWriter sink is not yet implemented -- not writing to '/tmp/out.log'\n"
      "quendrel-fs-scanner stopped: \"No sinks have been configured\"");
}

TEST(ScanDeathTest, ASinkThatCannotBeCreatedStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto config = stdout_config();
  config.sink.send_to_accumulator_server = quendrel::config::AccumulatorSinkConfig{};
  EXPECT_EXIT(
      {
        auto r = scan(config, {}, no_reader(), {STDERR_FILENO, {}});
        (void)r;
      },
      ::testing::ExitedWithCode(101),
      "quendrel-fs-scanner stopped: \"Couldn't instantiate a sink: SinkError \\{ message: \\\\\"Error instantiating sink");
}

}  // namespace
