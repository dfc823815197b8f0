// The cost floor of a sniffing scan: walk the trees breadth-first as the
// default walker does (d_type, fstatat only when the type is unknown, links
// not followed, no sorting, no chdir), and read the first 1024 bytes of every
// regular file it yields. With --whole, read every such file to its end
// instead. Nothing is kept: the point is the I/O, not the bytes.
//
// usage: floor [--whole] DIR...
//
// Prints one line of counts on stdout. Exit 0, or 2 on a usage error.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kSniffLen = 1024;
// The scanner reads files of 1 to 2^32 bytes.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 32;
constexpr std::size_t kChunk = 16384;

struct Counts {
  std::uint64_t entries = 0;
  std::uint64_t dirs = 0;
  std::uint64_t read_files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t skipped = 0;  // not regular, empty or too large
  std::uint64_t errors = 0;
};

struct Queued {
  std::string path;
  bool is_root;
};

std::string join(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(name);
  return out;
}

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Reads up to `limit` bytes (or to the end when `whole`); the bytes are
// thrown away into `buf`. Returns false on a read error.
bool drain(int fd, std::uint64_t limit, bool whole, std::vector<unsigned char>& buf, std::uint64_t& got) {
  got = 0;
  for (;;) {
    std::size_t want = buf.size();
    if (!whole) {
      if (got >= limit) return true;
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, limit - got));
    }
    const ssize_t r = ::read(fd, buf.data(), want);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    got += static_cast<std::uint64_t>(r);
    if (whole && got > kMaxFileBytes) return false;
  }
}

// What the scanner does with a yielded path before any extractor's work:
// open it (links followed), check through the descriptor that it is a
// regular file of acceptable size, read its first bytes.
void read_file(const std::string& path, bool whole, std::vector<unsigned char>& buf, Counts& c) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    ++c.errors;
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ++c.errors;
  } else if (!S_ISREG(st.st_mode) || st.st_size < 1 || static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    ++c.skipped;
  } else {
    std::uint64_t got = 0;
    if (drain(fd, kSniffLen, whole, buf, got)) {
      ++c.read_files;
      c.bytes += got;
    } else {
      ++c.errors;
    }
  }
  ::close(fd);
}

void walk(const std::vector<std::string>& roots, bool whole, Counts& c) {
  std::vector<unsigned char> buf(whole ? kChunk : kSniffLen);
  std::deque<Queued> queue;
  for (const auto& r : roots) queue.push_back({r, true});
  while (!queue.empty()) {
    Queued q = std::move(queue.front());
    queue.pop_front();
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (q.is_root ? 0 : O_NOFOLLOW);
    const int dfd = ::open(q.path.c_str(), flags);
    if (dfd < 0) {
      ++c.errors;
      continue;
    }
    DIR* dir = ::fdopendir(dfd);
    if (dir == nullptr) {
      ++c.errors;
      ::close(dfd);
      continue;
    }
    ++c.dirs;
    for (;;) {
      errno = 0;
      const struct dirent* ent = ::readdir(dir);
      if (ent == nullptr) {
        if (errno != 0) ++c.errors;
        break;
      }
      if (is_dot_or_dotdot(ent->d_name)) continue;
      ++c.entries;
      std::string path = join(q.path, ent->d_name);
      unsigned char type = ent->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          ++c.errors;
          continue;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        queue.push_back({std::move(path), false});
        continue;
      }
      read_file(path, whole, buf, c);
    }
    ::closedir(dir);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool whole = false;
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--whole") {
      whole = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs("usage: floor [--whole] DIR...\n", stdout);
      return 0;
    } else if (a.starts_with("--")) {
      std::fprintf(stderr, "floor: unknown option %s\nusage: floor [--whole] DIR...\n", argv[i]);
      return 2;
    } else {
      roots.emplace_back(a);
    }
  }
  if (roots.empty()) {
    std::fputs("usage: floor [--whole] DIR...\n", stderr);
    return 2;
  }
  Counts c;
  walk(roots, whole, c);
  std::printf("entries %" PRIu64 " directories %" PRIu64 " read %" PRIu64 " bytes %" PRIu64 " skipped %" PRIu64
              " errors %" PRIu64 "\n",
              c.entries, c.dirs, c.read_files, c.bytes, c.skipped, c.errors);
  return 0;
}
