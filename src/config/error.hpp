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

namespace mervo_config_meld::types {

using LoadingConfig = common::MessageCauseError<"LoadingConfig", common::AnyError>;
using SavingConfig = common::MessageCauseError<"SavingConfig", common::AnyError>;
using UnsupportedConfigFileFormat = common::MessageError<"UnsupportedConfigFileFormat">;
using Ron = common::MessageCauseError<"Ron", common::AnyError>;
using Yaml = common::MessageCauseError<"Yaml", common::AnyError>;
using Io = common::MessageCauseError<"Io", common::IoError>;

using ErrorVariant = common::VariantError<LoadingConfig, SavingConfig, UnsupportedConfigFileFormat, Ron, Yaml, Io>;

}  // namespace mervo_config_meld::types

extern template class common::VariantError<
    mervo_config_meld::types::LoadingConfig, mervo_config_meld::types::SavingConfig,
    mervo_config_meld::types::UnsupportedConfigFileFormat, mervo_config_meld::types::Ron,
    mervo_config_meld::types::Yaml, mervo_config_meld::types::Io>;

namespace mervo_config_meld::types {

class Error : public ErrorVariant {
 public:
  using ErrorVariant::ErrorVariant;

  // Causes of any kind are kept as their text form.
  template <class Cause>
  static Error loading(std::string message, const Cause& cause) {
    return LoadingConfig{std::move(message), common::AnyError::of(cause)};
  }
  template <class Cause>
  static Error saving(std::string message, const Cause& cause) {
    return SavingConfig{std::move(message), common::AnyError::of(cause)};
  }
  static Error unsupported(std::string message) { return UnsupportedConfigFileFormat{std::move(message)}; }
};

}  // namespace mervo_config_meld::types
