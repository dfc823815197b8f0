#pragma once
// Runs one extractor over the bytes of a file held in memory.

#include <string>

#include "engine/contracts.hpp"

namespace test_support {

struct Extraction {
  bool matched = false;
  quendrel::engine::ExtractResult result;  // no finding when extract did not run
};

// The pipeline calls extract only after a match; `Always` calls it in any
// case, to show what extract alone makes of a file that does not match.
enum class Extract { OnMatch, Always };

Extraction run_extractor(const quendrel::engine::MatchAndExtract& extractor, const std::string& contents,
                         const std::string& path = "f", Extract when = Extract::OnMatch);

// The finding of a file as the pipeline gets it: null when the extractor
// does not match or finds nothing.
quendrel::engine::Finding match_and_extract(const quendrel::engine::MatchAndExtract& extractor,
                                            const std::string& contents);

}  // namespace test_support
