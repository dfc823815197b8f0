// Picking network logs by their first bytes: a log line is a JSON object or
// array, and either form must be found wherever it sits in the prefix.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/contracts.hpp"
#include "model/finding.hpp"
#include "model/scanned_object.hpp"
#include "network/network_log.hpp"
#include "support/fake_reader.hpp"

namespace {

using quendrel::network::NetworkLogMatchAndExtract;

bool matches(const std::string& contents) {
  engine_test::TextReader reader(contents);
  quendrel::engine::FileContext context;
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
