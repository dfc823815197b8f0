#pragma once
// A scratch directory for one test, removed with everything in it afterwards.
// The bodies are in temp_dir.cpp.

#include <sys/types.h>

#include <string>

namespace test_support {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "quendrel-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Also for children that end with _Exit, which runs no destructors.
  void remove() const;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel = "") const;

  // Writes `content` to `rel` and returns its path.
  std::string file(const std::string& rel, const std::string& content = "x") const;
  void dir(const std::string& rel, mode_t mode = 0755) const;
  void symlink(const std::string& target, const std::string& rel) const;
  void chmod(const std::string& rel, mode_t mode) const;

 private:
  std::string root_;
};

// A scratch directory that outlives this process for its re-executed death
// test children, which find it through the environment variable `variable`.
std::string shared_scratch_dir(const char* variable, const std::string& prefix);

// Removes everything below `dir_fd` with *at calls, which reach past
// PATH_MAX where path-based removal cannot.
void remove_below(int dir_fd);

}  // namespace test_support
