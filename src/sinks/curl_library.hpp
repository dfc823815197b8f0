#pragma once
// libcurl, loaded when the first HTTP client is built rather than with the
// program: a scan that lists on standard output never needs it, and loading
// it (with the thirty-odd libraries it depends on) is most of the program's
// start-up time.

#include <curl/curl.h>

#include <string>

#include "common/result.hpp"
#include "sinks/http_errors.hpp"

namespace quendrel::sinks::client {

// The libcurl functions the HTTP client calls.
struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// The library, loaded and globally initialised on the first call (the later
// calls give the same answer), or why it cannot be loaded.
common::Result<const CurlLibrary*, ClientBuildError> curl_library();

}  // namespace quendrel::sinks::client
