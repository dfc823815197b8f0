#pragma once
// The HTTP client's own errors. They leave the client only as their text
// forms: the cause of a failed request, or the text of a failed build.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error_types.hpp"

namespace quendrel::sinks::client {

// A libcurl call that failed: its code, libcurl's text for the code, and
// what libcurl left in the handle's error buffer (empty when nothing).
struct CurlError {
  static constexpr std::string_view kName = "CurlError";
  std::uint64_t code = 0;
  std::string message;
  std::string detail;
  template <class V> void fields(V& v) const {
    v("code", code);
    v("message", message);
    v("detail", detail);
  }
  friend bool operator==(const CurlError&, const CurlError&) = default;
};

// The client could not be put together (libcurl missing, no handle, no
// memory).
using ClientBuildError = common::MessageError<"ClientBuildError">;

// libcurl refused an option while the client was set up; printed as the
// build error it is.
struct ClientOptionError {
  static constexpr std::string_view kName = "ClientBuildError";
  CurlError error;
  template <class V> void fields(V& v) const { v("error", error); }
  friend bool operator==(const ClientOptionError&, const ClientOptionError&) = default;
};

// The answer grew past the bound the client holds in memory.
struct ResponseTooLarge {
  static constexpr std::string_view kName = "ResponseTooLarge";
  std::uint64_t limit = 0;
  template <class V> void fields(V& v) const { v("limit", limit); }
  friend bool operator==(const ResponseTooLarge&, const ResponseTooLarge&) = default;
};

}  // namespace quendrel::sinks::client
