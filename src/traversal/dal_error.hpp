#pragma once
// The walker library's error.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/any_error.hpp"
#include "common/render.hpp"

namespace dal_traits {

// An exclusion pattern that does not compile.
struct DalInstantiationError {
  static constexpr std::string_view kName = "DalInstantiationError";
  static constexpr std::string_view kJsonName = "DalInstantiationError";
  std::optional<common::AnyError> cause;
  std::string message;
  template <class V>
  void fields(V& v) const {
    v("cause", cause);
    v("message", message);
  }
};

// A failure met during a walk; travels as an item of the path stream.
struct TraversalError {
  static constexpr std::string_view kName = "TraversalError";
  static constexpr std::string_view kJsonName = "TraversalError";
  common::AnyError cause;
  std::string message;
  template <class V>
  void fields(V& v) const {
    v("cause", cause);
    v("message", message);
  }
};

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
