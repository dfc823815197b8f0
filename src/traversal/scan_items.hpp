#pragma once
// What the scan pipeline hands to its sink: one item per scanned object or
// per failure, pulled one at a time.

#include <expected>

#include "engine/contracts.hpp"
#include "model/scanned_object.hpp"
#include "traversal/stream.hpp"

namespace scan_pipeline {

using ScanItem = std::expected<fs_scan_models::OnPremAgentScannedObject, scanner_core_traits::types::Error>;
using ScanItemStream = mervo_stream_ext::Stream<ScanItem>;
using ScanItemStreamPtr = mervo_stream_ext::StreamPtr<ScanItem>;

}  // namespace scan_pipeline
