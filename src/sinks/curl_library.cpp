#include "sinks/curl_library.hpp"

#include <dlfcn.h>

namespace quendrel::sinks::client {

namespace {

// The name the library's ABI has had since 2006.
constexpr const char* kSoname = "libcurl.so.4";

template <class F> bool bind(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(::dlsym(lib, name));
  return f != nullptr;
}

common::Result<CurlLibrary, ClientBuildError> load() {
  auto failed = [](const char* what) {
    const char* why = ::dlerror();
    return std::unexpected(ClientBuildError{std::string(what) + ": " + (why ? why : "unknown error")});
  };
  // Never unloaded: handles made by it live until the process ends.
  void* lib = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return failed("Couldn't load libcurl");
  CurlLibrary c{};
  if (!bind(lib, "curl_global_init", c.global_init) || !bind(lib, "curl_easy_init", c.easy_init) ||
      !bind(lib, "curl_easy_setopt", c.easy_setopt) || !bind(lib, "curl_easy_perform", c.easy_perform) ||
      !bind(lib, "curl_easy_cleanup", c.easy_cleanup) || !bind(lib, "curl_easy_strerror", c.easy_strerror) ||
      !bind(lib, "curl_slist_append", c.slist_append) || !bind(lib, "curl_slist_free_all", c.slist_free_all)) {
    return failed("Couldn't find a libcurl function");
  }
  // As before: the global set-up's result is not checked; a failed one shows
  // as a failing handle.
  (void)c.global_init(CURL_GLOBAL_DEFAULT);
  return c;
}

}  // namespace

common::Result<const CurlLibrary*, ClientBuildError> curl_library() {
  static const common::Result<CurlLibrary, ClientBuildError> loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace quendrel::sinks::client
