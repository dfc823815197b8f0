#pragma once
// The configuration loader's error. Its display text is its text form:
// `Variant { message: "...", cause: <cause's own text form> }`.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/any_error.hpp"
#include "common/error_types.hpp"
#include "common/io_error.hpp"
#include "common/render.hpp"

namespace mervo_config_meld::types {

using LoadingConfig = common::MessageCauseError<"LoadingConfig", common::AnyError>;
using SavingConfig = common::MessageCauseError<"SavingConfig", common::AnyError>;
using UnsupportedConfigFileFormat = common::MessageError<"UnsupportedConfigFileFormat">;
using Ron = common::MessageCauseError<"Ron", common::AnyError>;
using Yaml = common::MessageCauseError<"Yaml", common::AnyError>;
using Io = common::MessageCauseError<"Io", common::IoError>;

struct Error {
  using Kind = std::variant<LoadingConfig, SavingConfig, UnsupportedConfigFileFormat, Ron, Yaml, Io>;
  Kind kind;

  // Causes of any kind are kept as their text form.
  template <class Cause>
  static Error loading(std::string message, const Cause& cause) {
    return Error{LoadingConfig{std::move(message), common::AnyError::of(cause)}};
  }
  template <class Cause>
  static Error saving(std::string message, const Cause& cause) {
    return Error{SavingConfig{std::move(message), common::AnyError::of(cause)}};
  }
  static Error unsupported(std::string message) {
    return Error{UnsupportedConfigFileFormat{std::move(message)}};
  }

  template <class T> bool is() const { return std::holds_alternative<T>(kind); }
  // The display text, which is also the text form.
  std::string text() const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace mervo_config_meld::types
