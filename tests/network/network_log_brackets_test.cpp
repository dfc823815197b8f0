// Picking network logs by their first bytes: a log line is a JSON object or
// array, and either form must be found wherever it sits in the prefix.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/contracts.hpp"
#include "model/finding.hpp"
#include "model/scanned_object.hpp"
#include "network/network_log.hpp"

namespace {

using scanner_core_common_impls::NetworkLogMatchAndExtract;
namespace core = scanner_core_traits;

class PrefixReader final : public core::ContentReader {
 public:
  explicit PrefixReader(std::string contents) : contents_(std::move(contents)) {}
  common::Result<core::ByteChunk, common::IoError> read() override {
    return std::make_shared<const platform::ByteBuffer>(contents_.begin(), contents_.end());
  }
  common::Result<common::Bytes, common::IoError> read_prefix(std::size_t n) override {
    const auto len = std::min(n, contents_.size());
    return common::Bytes(contents_.begin(), contents_.begin() + static_cast<std::ptrdiff_t>(len));
  }
  common::Result<std::optional<std::uint64_t>, common::IoError> size() override {
    return std::optional<std::uint64_t>(contents_.size());
  }
  common::Result<fs_scan_models::Permissions, common::IoError> permissions() override {
    return fs_scan_models::Permissions{};
  }
  common::Result<core::FileTime, common::IoError> modification_date_time() override { return core::FileTime{}; }

 private:
  std::string contents_;
};

bool matches(const std::string& contents) {
  PrefixReader reader(contents);
  core::FileContext context;
  return NetworkLogMatchAndExtract{}.matches("log.json", reader, context);
}

TEST(NetworkLogBrackets, ObjectAndArrayLinesAnywhereInThePrefix) {
  const std::string array_dns = R"([null,null,null,null,null,null,null,null,"q"])";
  const std::string object_dns = R"({"query":"q"})";
  const struct {
    std::string name;
    std::string contents;
    bool want;
  } rows[] = {
      {"array line alone", array_dns + "\n", true},
      {"array line after plain text", "plain text\nmore text\n" + array_dns + "\n", true},
      {"object line after plain text", "plain text\n" + object_dns, true},
      {"plain text", "host = example\nport = 53\n", false},
      {"brackets that are no log", "[section]\nquery = q\n{not json}\n", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(matches(row.contents), row.want);
  }
}

}  // namespace
