#pragma once
// The end of a scan: a sink pulls the pipeline's items one at a time and
// delivers them. Exactly one sink serves a run.

#include <string>
#include <string_view>
#include <variant>

#include "common/any_error.hpp"
#include "common/io_error.hpp"
#include "common/render.hpp"
#include "common/result.hpp"
#include "model/scanned_object.hpp"
#include "traversal/scan_items.hpp"

namespace sink_traits {

namespace types {

struct AccumulatorClientError {
  static constexpr std::string_view kName = "AccumulatorClientError";
  std::string message;
  common::AnyError cause;
  template <class V> void fields(V& v) const {
    v("message", message);
    v("cause", cause);
  }
  friend bool operator==(const AccumulatorClientError&, const AccumulatorClientError&) = default;
};

// Standard output could not be written (a full disk, a closed pipe): the
// listing is lost, so the scan must not go on as if it succeeded.
struct StdoutWriteError {
  static constexpr std::string_view kName = "StdoutWriteError";
  std::string message;
  common::IoError cause;
  template <class V> void fields(V& v) const {
    v("message", message);
    v("cause", cause);
  }
  friend bool operator==(const StdoutWriteError&, const StdoutWriteError&) = default;
};

// Display text and text form are the same:
//   AccumulatorClientError { message: "...", cause: ScanNotRegistered }
class Error {
 public:
  using Variant = std::variant<AccumulatorClientError, StdoutWriteError>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  Error(T&& v) : v_(std::forward<T>(v)) {}  // NOLINT: implicit by design

  const Variant& variant() const { return v_; }
  template <class T> const T* get_if() const { return std::get_if<T>(&v_); }

  std::string text_form() const;
  std::string display() const { return text_form(); }
  void write_text(common::TextWriter& w) const { w.value(v_); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Variant v_;
};

inline Error accumulator_client_error(std::string message, common::AnyError cause) {
  return AccumulatorClientError{std::move(message), std::move(cause)};
}

}  // namespace types

// The sink contract. Implementations may be shared between threads; the
// caller calls `consume_scanned_metadata` once per run and the sink pulls
// `items` one at a time, in order, until the stream ends.
class MetadataSink {
 public:
  virtual ~MetadataSink() = default;
  virtual common::Result<void, types::Error> consume_scanned_metadata(
      fs_scan_models::HostInfo host_info, scan_pipeline::ScanItemStreamPtr items) const = 0;
};

}  // namespace sink_traits
