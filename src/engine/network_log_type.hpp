#pragma once
// Recognises Zeek JSON logs (http, dns, ssl, x509) by the characteristic keys
// in their first lines.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quendrel::engine {

enum class NetworkLogType : std::uint8_t { Http = 0, Dns = 1, Tls = 2, X509 = 3 };

std::string_view text_name(NetworkLogType kind);
std::string_view json_name(NetworkLogType kind);

// The kind of Zeek log `text` is, judged from its first ten lines, with keys
// compared exactly. `text` is expected to be UTF-8.
std::optional<NetworkLogType> detect_network_log_type(std::string_view text);

// The same answer as detect_network_log_type(lower_case(lossy_utf8(bytes)))
// with full Unicode lower-casing, computed on the raw bytes without building
// that copy: letters are folded in place (ASCII only: the two non-ASCII
// characters that lower-case into ASCII cannot form a key), and invalid
// UTF-8 counts as a replacement character.
std::optional<NetworkLogType> detect_network_log_type_folded(std::string_view bytes);

}  // namespace quendrel::engine
