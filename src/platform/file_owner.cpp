#include "platform/file_owner.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quendrel::platform {

namespace {

// The password database's answer for `uid`: its name, the empty string when
// it has no entry (or no name), or nothing when the lookup itself failed.
std::optional<std::string> look_up_user_name(std::uint32_t uid) {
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
    if (rc != 0) return std::nullopt;
    if (result == nullptr || result->pw_name == nullptr) return std::string();
    return std::string(result->pw_name);
  }
}

}  // namespace

std::string user_name_or_id(std::uint32_t uid) {
  // Every object found asks for its file's owner, and each lookup reads the
  // whole password database, so the answers are kept for the process. A
  // failed lookup is not kept: the next call tries again. The table is
  // bounded, since a hostile tree may hold files of very many owners.
  constexpr std::size_t kMaxKept = 4096;
  static std::mutex mutex;
  static std::unordered_map<std::uint32_t, std::string> names;
  {
    std::lock_guard lock(mutex);
    if (auto it = names.find(uid); it != names.end()) {
      return it->second.empty() ? std::to_string(uid) : it->second;
    }
  }
  auto name = look_up_user_name(uid);
  if (!name) return std::to_string(uid);
  {
    std::lock_guard lock(mutex);
    if (names.size() < kMaxKept) names.emplace(uid, *name);
  }
  return name->empty() ? std::to_string(uid) : std::move(*name);
}

std::expected<FileOwner, FileError> file_owner(std::string_view path) {
  auto st = stat_path(path);
  if (!st) return std::unexpected(st.error());
  return FileOwner{std::to_string(st->uid), user_name_or_id(st->uid)};
}

}  // namespace quendrel::platform
