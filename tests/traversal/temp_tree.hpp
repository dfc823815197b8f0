#pragma once
// A scratch directory tree for walker and pipeline tests, removed afterwards.

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace traversal_test {

class TempTree {
 public:
  TempTree() {
    char buf[] = "/tmp/quendrel-traversal-XXXXXX";
    const char* made = ::mkdtemp(buf);
    EXPECT_NE(made, nullptr);
    root_ = made != nullptr ? made : "/tmp/quendrel-traversal-missing";
  }
  ~TempTree() { remove(); }
  // Also for children that end with _Exit, which runs no destructors.
  void remove() const {
    restore_modes();
    ::nftw(root_.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  void dir(const std::string& rel, mode_t mode = 0755) const { EXPECT_EQ(::mkdir(path(rel).c_str(), mode), 0) << rel; }
  void file(const std::string& rel, const std::string& content = "x") const {
    const int fd = ::open(path(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << rel;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
  }
  void symlink(const std::string& target, const std::string& rel) const {
    EXPECT_EQ(::symlink(target.c_str(), path(rel).c_str()), 0) << rel;
  }
  void chmod(const std::string& rel, mode_t mode) const { EXPECT_EQ(::chmod(path(rel).c_str(), mode), 0); }

 private:
  // Directories left unreadable by a test must be opened up again to be removed.
  void restore_modes() const {
    ::nftw(root_.c_str(), open_up, 16, FTW_PHYS);
  }
  static int open_up(const char* p, const struct stat*, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) ::chmod(p, 0755);
    return 0;
  }
  static int remove_one(const char* p, const struct stat*, int, struct FTW*) {
    ::remove(p);
    return 0;
  }
  std::string root_;
};

}  // namespace traversal_test
