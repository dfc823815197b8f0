/*
 * Runs a MatchAndExtract over in-memory contents through a FakeReader. It calls matches and then,
 * as the pipeline does, calls extract only after a match, unless Always is asked for.
 * match_and_extract turns that into the finding the pipeline would get.
 */
#include "support/extractor_run.hpp"

#include <utility>

#include <gtest/gtest.h>

#include "model/finding.hpp"
#include "support/fake_reader.hpp"

namespace test_support {

Extraction run_extractor(const quendrel::engine::MatchAndExtract& extractor, const std::string& contents,
                         const std::string& path, Extract when) {
  // One reader and one context serve both calls, so extract sees any state that matches left in
  // them.
  engine_test::FakeReader reader(engine_test::state(contents));
  quendrel::engine::FileContext context;
  Extraction out;
  out.matched = extractor.matches(path, reader, context);
  if (out.matched || when == Extract::Always) out.result = extractor.extract(path, reader, context);
  return out;
}

quendrel::engine::Finding match_and_extract(const quendrel::engine::MatchAndExtract& extractor,
                                            const std::string& contents) {
  auto run = run_extractor(extractor, contents);
  if (!run.matched) return nullptr;
  // A match without a result is recorded as a test failure, but the function still returns null.
  EXPECT_TRUE(run.result.has_value());
  return run.result ? std::move(*run.result) : nullptr;
}

}  // namespace test_support
