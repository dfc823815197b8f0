#pragma once
#include <string>
#include <utility>

#include "common/render.hpp"

namespace quendrel::common {

// An owned error of any type, kept as its text form: a cause is only ever
// shown, never inspected.
class AnyError {
 public:
  AnyError() = default;
  static AnyError from_text(std::string text) {
    AnyError e;
    e.text_ = std::move(text);
    return e;
  }
  // Any value with a text form (see render.hpp).
  template <class E> static AnyError of(const E& error) { return from_text(to_text(error)); }
  const std::string& text() const { return text_; }
  void write_text(TextWriter& w) const { w.raw(text_); }
  friend bool operator==(const AnyError&, const AnyError&) = default;

 private:
  std::string text_;
};

}  // namespace quendrel::common
