#pragma once
// Decoding of an error response's body into text: the charset named by the
// Content-Type header, UTF-8 when there is none or it is unknown; a leading
// byte-order mark wins and is dropped; undecodable bytes become U+FFFD.

#include <string>
#include <string_view>

namespace quendrel::sinks::client {

// The "charset" parameter of a Content-Type value, unquoted; empty when
// there is none.
std::string charset_of(std::string_view content_type);

std::string decode_response_text(std::string_view body, std::string_view content_type);

}  // namespace quendrel::sinks::client
