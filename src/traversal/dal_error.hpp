#pragma once
// The walker library's error.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/any_error.hpp"
#include "common/error_types.hpp"
#include "common/render.hpp"

namespace quendrel::traversal {

// An exclusion pattern that does not compile.
using DalInstantiationError =
    common::MessageCauseError<"DalInstantiationError", std::optional<common::AnyError>, common::FieldOrder::CauseFirst>;
// A failure met during a walk; travels as an item of the path stream.
using TraversalError = common::MessageCauseError<"TraversalError", common::AnyError, common::FieldOrder::CauseFirst>;

using ErrorVariant = common::VariantError<DalInstantiationError, TraversalError>;

}  // namespace quendrel::traversal

extern template class quendrel::common::VariantError<quendrel::traversal::DalInstantiationError,
                                                     quendrel::traversal::TraversalError>;

namespace quendrel::traversal {

class WalkerError : public ErrorVariant {
 public:
  using ErrorVariant::ErrorVariant;
  // Both alternatives carry one.
  const std::string& message() const {
    return std::visit([](const auto& e) -> const std::string& { return e.message; }, variant());
  }
};

}  // namespace quendrel::traversal
