/*
 * TempDir makes a unique directory under the system temp path with mkdtemp and removes its whole
 * tree on destruction, in two nftw passes. Its helpers create files, directories and links and
 * change modes, recording gtest failures instead of throwing. shared_scratch_dir reuses one
 * directory through an environment variable, which child processes inherit. remove_below empties a
 * directory through descriptors.
 */
#include "support/temp_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace test_support {
namespace {

// Directories a test left unreadable must be opened up again to be removed.
int open_up(const char* p, const struct stat*, int type, struct FTW*) {
  // This first pass runs before each directory's contents, giving directories back the modes the
  // second pass needs to read and delete them.
  if (type == FTW_D || type == FTW_DNR) ::chmod(p, 0755);
  return 0;
}

// Returning 0 keeps the walk going even when a removal fails.
int remove_one(const char* p, const struct stat*, int, struct FTW*) {
  ::remove(p);
  return 0;
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  const char* made = ::mkdtemp(tmpl.data());
  EXPECT_NE(made, nullptr) << tmpl;
  // When mkdtemp fails, root_ keeps the template, so path() still builds strings after the failure
  // is recorded.
  root_ = made != nullptr ? made : tmpl;
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() const {
  ::nftw(root_.c_str(), open_up, 16, FTW_PHYS);
  ::nftw(root_.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

// An empty rel gives the root itself.
std::string TempDir::path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

std::string TempDir::file(const std::string& rel, const std::string& content) const {
  const std::string p = path(rel);
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0) << rel;
  // After a failed open the path is still returned, so callers can carry on.
  if (fd < 0) return p;
  EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size())) << rel;
  ::close(fd);
  return p;
}

void TempDir::dir(const std::string& rel, mode_t mode) const { EXPECT_EQ(::mkdir(path(rel).c_str(), mode), 0) << rel; }

void TempDir::symlink(const std::string& target, const std::string& rel) const {
  EXPECT_EQ(::symlink(target.c_str(), path(rel).c_str()), 0) << rel;
}

void TempDir::chmod(const std::string& rel, mode_t mode) const {
  EXPECT_EQ(::chmod(path(rel).c_str(), mode), 0) << rel;
}

std::string shared_scratch_dir(const char* variable, const std::string& prefix) {
  // A directory already named in the variable is returned as is, not created. setenv makes later
  // calls, and children, reuse this one.
  if (const char* dir = std::getenv(variable)) return dir;
  std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
  const char* made = ::mkdtemp(tmpl.data());
  EXPECT_NE(made, nullptr);
  ::setenv(variable, tmpl.c_str(), 1);
  return tmpl;
}

void remove_below(int dir_fd) {
  // closedir closes the descriptor it owns, so a dup is read instead. The caller's dir_fd stays
  // open for openat and unlinkat.
  DIR* dir = ::fdopendir(::dup(dir_fd));
  if (dir == nullptr) return;
  // Names are collected and the stream closed before anything is unlinked, so readdir never runs
  // over a changing directory.
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // Only DT_DIR counts as a directory. A link to a directory (DT_LNK) is unlinked without being
    // followed.
    if (name != "." && name != "..") entries.emplace_back(name, e->d_type == DT_DIR);
  }
  ::closedir(dir);
  for (const auto& [name, is_dir] : entries) {
    if (is_dir) {
      const int sub = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub >= 0) {
        remove_below(sub);
        ::close(sub);
      }
    }
    ::unlinkat(dir_fd, name.c_str(), is_dir ? AT_REMOVEDIR : 0);
  }
}

}  // namespace test_support
