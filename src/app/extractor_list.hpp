#pragma once
// The extractors of a scan, in the one order in which every file is offered
// to them.

#include <vector>

#include "engine/contracts.hpp"

namespace quendrel::app {

enum class ExtractorSet : unsigned char { Filesystem, Network };

struct ExtractorEntry {
  const engine::MatchAndExtract* extractor;
  ExtractorSet set;
};

// The whole table, file-system extractors first and the network-log
// extractor last. Each entry is the single instance of its type.
const std::vector<ExtractorEntry>& all_extractors();

// The extractors a scan offers files to, in table order: the file-system
// ones, the network-log one, or both. Empty when both switches are off.
std::vector<const engine::MatchAndExtract*> select_extractors(bool filesystem, bool network);

}  // namespace quendrel::app
