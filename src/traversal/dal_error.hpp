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

class Error {
 public:
  using Variant = std::variant<DalInstantiationError, TraversalError>;
  Error(DalInstantiationError e) : value_(std::move(e)) {}  // NOLINT: implicit by design
  Error(TraversalError e) : value_(std::move(e)) {}         // NOLINT: implicit by design

  const Variant& value() const { return value_; }
  const std::string& message() const {
    return std::visit([](const auto& e) -> const std::string& { return e.message; }, value_);
  }

  void write_text(common::TextWriter& w) const { w.value(value_); }
  std::string text_form() const { return common::to_text(*this); }

 private:
  Variant value_;
};

}  // namespace dal_traits
