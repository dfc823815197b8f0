// Zeek logs through the whole pipeline, with the real network-log extractor
// and file readers: a log far larger than a scan may hold streams to the
// sink in bounded memory, and a bad line after good ones delivers them, then
// one failure.

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/content_readers.hpp"
#include "network/network_log.hpp"
#include "support/temp_dir.hpp"
#include "traversal/local_fs_pipeline.hpp"
#include "traversal/walkers.hpp"

namespace {

using quendrel::traversal::PipelineOptions;
using quendrel::traversal::ScanItemStreamPtr;

std::string dns_line(long i) {
  return R"({"ts":)" + std::to_string(1700000000 + i) + R"(.25,"uid":"CHhAvVGS1DHFjwGM)" + std::to_string(i) +
         R"(","id.orig_h":"10.1.2.3","id.orig_p":52000,"id.resp_h":"10.1.2.1","id.resp_p":53,"proto":"udp",)"
         R"("trans_id":4711,"rtt":0.012,"query":"www)" +
         std::to_string(i) +
         R"(.Example.com","qclass":1,"qclass_name":"C_INTERNET","qtype":1,"qtype_name":"A","rcode":0,)"
         R"("rcode_name":"NOERROR","AA":false,"TC":false,"RD":true,"RA":true,"Z":0,"answers":["93.184.216.34"],)"
         R"("TTLs":[3600.0],"rejected":false})"
         "\n";
}

// Heap in use, small chunks and mapped ones, over every arena.
std::size_t heap_in_use() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

struct Scanned {
  std::vector<std::string> items;
  std::size_t peak_heap = 0;
  std::string counts;
};

// Scans `root` for network logs alone, the way a network-only scan does.
// With `sample_heap`, the sink keeps the peak heap in use and no items.
Scanned scan(const std::string& root, std::size_t workers, bool sample_heap) {
  auto walker = quendrel::traversal::BreadthFirstFsTraversalDal::create({root}, {});
  EXPECT_TRUE(walker.has_value());
  static const quendrel::network::NetworkLogMatchAndExtract network;
  Scanned out;
  const std::size_t base = heap_in_use();
  auto sink = [&](quendrel::model::HostInfo,
                  ScanItemStreamPtr items) -> quendrel::common::Result<void, quendrel::common::AnyError> {
    std::size_t n = 0;
    while (auto item = items->next()) {
      if (!sample_heap) {
        out.items.push_back(item->has_value() ? "object" : item->error().text_form());
      } else if (++n % 1000 == 0) {
        out.peak_heap = std::max(out.peak_heap, heap_in_use() - std::min(base, heap_in_use()));
      }
    }
    out.items.resize(sample_heap ? n : out.items.size());
    return {};
  };
  using Reader = quendrel::engine::CachedFileReader<quendrel::engine::PosixUncachedFileReader>;
  auto factory = [](std::string_view path) -> std::unique_ptr<quendrel::engine::ContentReader> {
    return std::make_unique<Reader>(quendrel::engine::PosixUncachedFileReader(std::string(path)));
  };
  PipelineOptions options;
  options.workers = workers;
  options.progress_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto result =
      quendrel::traversal::perform_local_fs_scan({&network}, (*walker)->traverse_filesystem(), (*walker)->metrics(),
                                                 sink, {}, "/nonexistent/scan.config.yaml", factory, options);
  ::close(options.progress_fd);
  EXPECT_TRUE(result.has_value());
  if (result) {
    out.counts = "extracted " + std::to_string((*result)->get_extracted_metadata_count()) + " errors " +
                 std::to_string((*result)->get_extraction_errors_count());
  }
  return out;
}

TEST(NetworkLogPipeline, ALogMuchLargerThanTheBoundStreamsWithinIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps books of its own";
#else
  test_support::TempDir tree;
  // 48 MiB, where holding the log once would take more than three times
  // the bound, and the way it was held before many times that.
  constexpr std::size_t kSize = 48u << 20;
  std::FILE* f = std::fopen(tree.path("dns.log").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  long records = 0;
  std::string chunk;
  for (std::size_t written = 0; written < kSize; ++records) {
    chunk += dns_line(records);
    if (chunk.size() >= (1u << 20) || written + chunk.size() >= kSize) {
      ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
      written += chunk.size();
      chunk.clear();
    }
  }
  std::fclose(f);
  for (std::size_t workers : {1u, 4u}) {
    const Scanned s = scan(tree.root(), workers, true);
    EXPECT_EQ(static_cast<long>(s.items.size()), records) << workers << " workers";
    EXPECT_LT(s.peak_heap, std::size_t{16} << 20) << workers << " workers";
  }
#endif
}

TEST(NetworkLogPipeline, ABadLineAfterGoodOnesDeliversThemThenOneFailure) {
  test_support::TempDir tree;
  // Three records, then a line cut short, as in a log still being written.
  const std::string cut = dns_line(3).substr(0, 90);
  tree.file("dns.log", dns_line(0) + dns_line(1) + "\n" + dns_line(2) + cut);
  // A file whose first record line fails is most likely no log: nothing.
  tree.dir("other");
  tree.file("other/notes.log", "{\"query\":\"a\",\"ts\":\"yesterday\"}\n" + dns_line(0));
  for (std::size_t workers : {1u, 2u}) {
    const Scanned s = scan(tree.root(), workers, false);
    ASSERT_EQ(s.items.size(), 4u) << workers << " workers";
    EXPECT_EQ(s.items[0], "object");
    EXPECT_EQ(s.items[2], "object");
    EXPECT_EQ(s.items[3].rfind("NetworkLogError { message: \"Error parsing DNS log\", cause: ", 0), 0u) << s.items[3];
    EXPECT_NE(s.items[3].find("line: 5"), std::string::npos) << s.items[3];
    EXPECT_EQ(s.counts, "extracted 3 errors 1") << workers << " workers";
  }
}

}  // namespace
