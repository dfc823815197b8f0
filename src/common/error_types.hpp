#pragma once
// The shapes every library's error takes, written once:
//  - `MessageError<"Name">`:              Name { message: "..." }
//  - `MessageCauseError<"Name", Cause>`:  Name { message: "...", cause: <cause> }
//    (or cause first, where the texts print it so);
//  - `VariantError<A, B, ...>`:           one of those, shown as the one it holds.
// Each alternative names itself through its template argument, so two errors
// of the same shape are still distinct types of one variant.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/render.hpp"

namespace quendrel::common {

// A string literal usable as a template argument.
template <std::size_t N> struct FixedString {
  char chars[N] = {};
  // A plain loop rather than std::copy_n: every error header would otherwise
  // pull in <algorithm>, the dearest standard header to parse.
  constexpr FixedString(const char (&text)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

template <FixedString Name> struct MessageError {
  static constexpr std::string_view kName = Name.view();
  static constexpr std::string_view kJsonName = Name.view();
  std::string message;
  template <class V> void fields(V& v) const { v("message", message); }
  friend bool operator==(const MessageError&, const MessageError&) = default;
};

// The order in which the text form lists the two fields; the members are
// always `message` then `cause`.
enum class FieldOrder : std::uint8_t { MessageFirst, CauseFirst };

template <FixedString Name, class Cause, FieldOrder Order = FieldOrder::MessageFirst> struct MessageCauseError {
  static constexpr std::string_view kName = Name.view();
  static constexpr std::string_view kJsonName = Name.view();
  std::string message;
  Cause cause;
  template <class V> void fields(V& v) const {
    if constexpr (Order == FieldOrder::MessageFirst) {
      v("message", message);
      v("cause", cause);
    } else {
      v("cause", cause);
      v("message", message);
    }
  }
  friend bool operator==(const MessageCauseError&, const MessageCauseError&) = default;
};

// A library's error: one of its alternatives. The display text and the text
// form are the same, the text form of the alternative held.
//
// A library declares `extern template class common::VariantError<...>;` next
// to its alias and instantiates it in one source file, so the renderer is
// compiled once.
template <class... Alternatives> class VariantError {
 public:
  using Variant = std::variant<Alternatives...>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> VariantError(T&& v)
      : v_(std::forward<T>(v)) {}  // NOLINT: implicit by design

  const Variant& variant() const { return v_; }
  template <class T> const T* get_if() const { return std::get_if<T>(&v_); }
  // The declared position of the alternative held, from 0.
  std::size_t index() const { return v_.index(); }

  std::string text_form() const;
  std::string display() const { return text_form(); }
  void write_text(TextWriter& w) const;

  friend bool operator==(const VariantError&, const VariantError&) = default;

 private:
  Variant v_;
};

template <class... Alternatives> void VariantError<Alternatives...>::write_text(TextWriter& w) const { w.value(v_); }

template <class... Alternatives> std::string VariantError<Alternatives...>::text_form() const {
  std::string out;
  TextWriter w(out);
  write_text(w);
  return out;
}

}  // namespace quendrel::common
