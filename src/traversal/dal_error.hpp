#pragma once
// The walker library's error.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/any_error.hpp"
#include "common/error_types.hpp"
#include "common/render.hpp"

namespace dal_traits {

// An exclusion pattern that does not compile.
using DalInstantiationError = common::MessageCauseError<"DalInstantiationError", std::optional<common::AnyError>,
                                                        common::FieldOrder::CauseFirst>;
// A failure met during a walk; travels as an item of the path stream.
using TraversalError =
    common::MessageCauseError<"TraversalError", common::AnyError, common::FieldOrder::CauseFirst>;

using ErrorVariant = common::VariantError<DalInstantiationError, TraversalError>;

}  // namespace dal_traits

extern template class common::VariantError<dal_traits::DalInstantiationError, dal_traits::TraversalError>;

namespace dal_traits {

class Error : public ErrorVariant {
 public:
  using ErrorVariant::ErrorVariant;
  // Both alternatives carry one.
  const std::string& message() const {
    return std::visit([](const auto& e) -> const std::string& { return e.message; }, variant());
  }
};

}  // namespace dal_traits
