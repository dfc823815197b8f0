// Feeds arbitrary bytes to the Zeek log-kind detector, both as it reads
// text exactly and as it reads raw bytes with case folding, and checks that
// the folded reading agrees with the exact one on the fully lower-cased,
// lossily decoded text.
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "engine/network_log_type.hpp"
#include "fuzz_check.hpp"

namespace {

bool lower_case(const std::string& text, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  std::u16string u16(static_cast<std::size_t>(len16), u'\0');
  u_strFromUTF8(u16.data(), len16, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  const int32_t lower_len = u_strToLower(nullptr, 0, u16.data(), len16, "", &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  std::u16string lower(static_cast<std::size_t>(lower_len), u'\0');
  u_strToLower(lower.data(), lower_len, u16.data(), len16, "", &status);
  if (U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  int32_t out_len = 0;
  u_strToUTF8(nullptr, 0, &out_len, lower.data(), lower_len, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  out.assign(static_cast<std::size_t>(out_len), '\0');
  u_strToUTF8(out.data(), out_len, nullptr, lower.data(), lower_len, &status);
  return !U_FAILURE(status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using quendrel::engine::detect_network_log_type;
  using quendrel::engine::detect_network_log_type_folded;

  const auto folded = detect_network_log_type_folded(bytes);
  if (quendrel::common::is_valid_utf8(bytes)) (void)detect_network_log_type(bytes);

  std::string lower;
  if (size < (1u << 16) && lower_case(quendrel::common::lossy_utf8(bytes), lower)) {
    FUZZ_CHECK(detect_network_log_type(lower) == folded);
  }
  return 0;
}
