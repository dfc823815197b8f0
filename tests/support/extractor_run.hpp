#pragma once
// Runs one extractor over the bytes of a file held in memory.

#include <string>

#include <gtest/gtest.h>

#include "engine/contracts.hpp"
#include "support/fake_reader.hpp"

namespace test_support {

struct Extraction {
  bool matched = false;
  quendrel::engine::ExtractResult result;  // no finding when extract did not run
};

// The pipeline calls extract only after a match; `Always` calls it in any
// case, to show what extract alone makes of a file that does not match.
enum class Extract { OnMatch, Always };

inline Extraction run_extractor(const quendrel::engine::MatchAndExtract& extractor, const std::string& contents,
                                const std::string& path = "f", Extract when = Extract::OnMatch) {
  engine_test::FakeReader reader(engine_test::state(contents));
  quendrel::engine::FileContext context;
  Extraction out;
  out.matched = extractor.matches(path, reader, context);
  if (out.matched || when == Extract::Always) out.result = extractor.extract(path, reader, context);
  return out;
}

// The finding of a file as the pipeline gets it: null when the extractor
// does not match or finds nothing.
inline quendrel::engine::Finding match_and_extract(const quendrel::engine::MatchAndExtract& extractor,
                                                   const std::string& contents) {
  auto run = run_extractor(extractor, contents);
  if (!run.matched) return nullptr;
  EXPECT_TRUE(run.result.has_value());
  return run.result ? std::move(*run.result) : nullptr;
}

}  // namespace test_support
