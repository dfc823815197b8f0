#pragma once
// The configuration loader's error. Its display text is its text form:
// `Variant { message: "...", cause: <cause's own text form> }`.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/any_error.hpp"
#include "common/io_error.hpp"
#include "common/render.hpp"

namespace mervo_config_meld::types {

struct LoadingConfig {
  static constexpr std::string_view kName = "LoadingConfig";
  std::string message;
  common::AnyError cause;
  template <class V> void fields(V& v) const {
    v("message", message);
    v("cause", cause);
  }
  friend bool operator==(const LoadingConfig&, const LoadingConfig&) = default;
};

struct SavingConfig {
  static constexpr std::string_view kName = "SavingConfig";
  std::string message;
  common::AnyError cause;
  template <class V> void fields(V& v) const {
    v("message", message);
    v("cause", cause);
  }
  friend bool operator==(const SavingConfig&, const SavingConfig&) = default;
};

struct UnsupportedConfigFileFormat {
  static constexpr std::string_view kName = "UnsupportedConfigFileFormat";
  std::string message;
  template <class V> void fields(V& v) const { v("message", message); }
  friend bool operator==(const UnsupportedConfigFileFormat&, const UnsupportedConfigFileFormat&) = default;
};

struct Ron {
  static constexpr std::string_view kName = "Ron";
  std::string message;
  common::AnyError cause;
  template <class V> void fields(V& v) const {
    v("message", message);
    v("cause", cause);
  }
  friend bool operator==(const Ron&, const Ron&) = default;
};

struct Yaml {
  static constexpr std::string_view kName = "Yaml";
  std::string message;
  common::AnyError cause;
  template <class V> void fields(V& v) const {
    v("message", message);
    v("cause", cause);
  }
  friend bool operator==(const Yaml&, const Yaml&) = default;
};

struct Io {
  static constexpr std::string_view kName = "Io";
  std::string message;
  common::IoError cause;
  template <class V> void fields(V& v) const {
    v("message", message);
    v("cause", cause);
  }
  friend bool operator==(const Io&, const Io&) = default;
};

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
