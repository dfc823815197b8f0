#pragma once
// What the scan pipeline hands to its sink: one item per scanned object or
// per failure, pulled one at a time.

#include <expected>

#include "engine/contracts.hpp"
#include "model/scanned_object.hpp"
#include "traversal/stream.hpp"

namespace quendrel::traversal {

using ScanItem = std::expected<model::OnPremAgentScannedObject, engine::Error>;
using ScanItemStream = traversal::Stream<ScanItem>;
using ScanItemStreamPtr = traversal::StreamPtr<ScanItem>;

}  // namespace quendrel::traversal
