/*
 * Defines the configuration loader's error as a variant over six message types, each with a fixed
 * variant name. An Error wrapper adds factories that turn any cause into an AnyError.
 */
#pragma once
// The configuration loader's error. Its display text is its text form:
// `Variant { message: "...", cause: <cause's own text form> }`.

#include <string>
#include <string_view>
#include <utility>

#include "common/any_error.hpp"
#include "common/error_types.hpp"
#include "common/io_error.hpp"
#include "common/render.hpp"

namespace quendrel::config {

using LoadingConfig = common::MessageCauseError<"LoadingConfig", common::AnyError>;
using SavingConfig = common::MessageCauseError<"SavingConfig", common::AnyError>;
using UnsupportedConfigFileFormat = common::MessageError<"UnsupportedConfigFileFormat">;
using RonError = common::MessageCauseError<"Ron", common::AnyError>;
using YamlError = common::MessageCauseError<"Yaml", common::AnyError>;
using Io = common::MessageCauseError<"Io", common::IoError>;

using ErrorVariant =
    common::VariantError<LoadingConfig, SavingConfig, UnsupportedConfigFileFormat, RonError, YamlError, Io>;

}  // namespace quendrel::config

// Other translation units use the instantiation compiled in error.cpp instead of compiling their
// own.
extern template class quendrel::common::VariantError<
    quendrel::config::LoadingConfig, quendrel::config::SavingConfig, quendrel::config::UnsupportedConfigFileFormat,
    quendrel::config::RonError, quendrel::config::YamlError, quendrel::config::Io>;

namespace quendrel::config {

// It inherits the variant's constructors, so each of the six alternatives converts to Error
// implicitly. The factories' return statements rely on this.
class Error : public ErrorVariant {
 public:
  using ErrorVariant::ErrorVariant;

  // Causes of any kind are kept as their text form.
  template <class Cause> static Error loading(std::string message, const Cause& cause) {
    // The alternative is built first and then converted through Error's inherited constructor.
    return LoadingConfig{std::move(message), common::AnyError::of(cause)};
  }
  template <class Cause> static Error saving(std::string message, const Cause& cause) {
    return SavingConfig{std::move(message), common::AnyError::of(cause)};
  }
  // Carries a message only, with no cause.
  static Error unsupported(std::string message) { return UnsupportedConfigFileFormat{std::move(message)}; }
};

}  // namespace quendrel::config
