#include "platform/file_owner.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

std::string user_name_or_id(std::uint32_t uid) {
  const std::string id_text = std::to_string(uid);
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 1024;
  // Entries larger than this are not worth chasing; the id stands in.
  constexpr std::size_t kMaxBuffer = std::size_t{1} << 20;
  std::vector<char> buf;
  for (;;) {
    buf.resize(size);
    struct passwd pw {};
    struct passwd* result = nullptr;
    const int rc = ::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &result);
    if (rc == ERANGE && size < kMaxBuffer) {
      size *= 2;
      continue;
    }
    if (rc == EINTR) continue;
    if (rc != 0 || result == nullptr || result->pw_name == nullptr || result->pw_name[0] == '\0') {
      return id_text;
    }
    return std::string(result->pw_name);
  }
}

std::expected<FileOwner, FileError> file_owner(std::string_view path) {
  auto st = stat_path(path);
  if (!st) return std::unexpected(st.error());
  return FileOwner{std::to_string(st->uid), user_name_or_id(st->uid)};
}

}  // namespace platform
