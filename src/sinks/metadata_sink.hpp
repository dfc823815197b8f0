#pragma once
// The end of a scan: a sink pulls the pipeline's items one at a time and
// delivers them. Exactly one sink serves a run.

#include <string>
#include <string_view>
#include <variant>

#include "common/any_error.hpp"
#include "common/error_types.hpp"
#include "common/io_error.hpp"
#include "common/render.hpp"
#include "common/result.hpp"
#include "model/scanned_object.hpp"
#include "traversal/scan_items.hpp"

namespace quendrel::sinks {

using AccumulatorClientError = common::MessageCauseError<"AccumulatorClientError", common::AnyError>;
// Standard output could not be written (a full disk, a closed pipe): the
// listing is lost, so the scan must not go on as if it succeeded.
using StdoutWriteError = common::MessageCauseError<"StdoutWriteError", common::IoError>;

// Display text and text form are the same:
//   AccumulatorClientError { message: "...", cause: ScanNotRegistered }
using Error = common::VariantError<AccumulatorClientError, StdoutWriteError>;

}  // namespace quendrel::sinks

extern template class quendrel::common::VariantError<quendrel::sinks::AccumulatorClientError,
                                                     quendrel::sinks::StdoutWriteError>;

namespace quendrel::sinks {

inline Error accumulator_client_error(std::string message, common::AnyError cause) {
  return AccumulatorClientError{std::move(message), std::move(cause)};
}

// The sink contract. Implementations may be shared between threads; the
// caller calls `consume_scanned_metadata` once per run and the sink pulls
// `items` one at a time, in order, until the stream ends.
class MetadataSink {
 public:
  virtual ~MetadataSink() = default;
  virtual common::Result<void, sinks::Error> consume_scanned_metadata(model::HostInfo host_info,
                                                                      traversal::ScanItemStreamPtr items) const = 0;
};

}  // namespace quendrel::sinks
