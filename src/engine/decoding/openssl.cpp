#include "engine/decoding/openssl.hpp"

#include <string_view>

#include "common/render.hpp"

namespace quendrel::engine::decoding {

void ensure_openssl_initialised() {
  // Must run before anything else initialises the library: once OpenSSL has
  // read a configuration file this flag no longer has any effect.
  static const bool initialised = [] { return OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1; }();
  (void)initialised;
}

namespace {
void append_quoted(std::string& out, const char* s) {
  common::append_text_string(out, s != nullptr ? std::string_view(s) : std::string_view());
}
}  // namespace

std::string openssl_error_stack_text() {
  std::string out = "ErrorStack([";
  bool first = true;
  for (;;) {
    const char* file = nullptr;
    int line = 0;
    unsigned long code = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr);
    if (code == 0) break;
    if (!first) out += ", ";
    first = false;
    out += "Error { code: ";
    common::append_u64(out, code);
    out += ", library: ";
    append_quoted(out, ERR_lib_error_string(code));
    out += ", reason: ";
    append_quoted(out, ERR_reason_error_string(code));
    out += ", file: ";
    append_quoted(out, file);
    out += ", line: ";
    common::append_i64(out, line);
    out += " }";
  }
  out += "])";
  return out;
}

}  // namespace quendrel::engine::decoding
