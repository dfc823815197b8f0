#pragma once
// One owner for a file descriptor, and the one loop that writes a whole
// buffer to a descriptor. Every error path closes through the owner, so no
// path can leak a descriptor or close one twice.

#include <string_view>
#include <utility>

namespace quendrel::platform {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes what is held (its error ignored) and takes `fd` instead.
  void reset(int fd = -1);
  // Closes now, for callers that must report a failed close (a write the
  // kernel deferred can fail there): 0 or the errno. EINTR counts as closed,
  // since Linux has released the descriptor by then.
  int close();

 private:
  int fd_ = -1;
};

// write(2) until all of `data` is out, resuming after EINTR. Returns 0, the
// errno of the failed write, or kWriteNoProgress when a write took nothing.
inline constexpr int kWriteNoProgress = -1;
int write_all(int fd, std::string_view data);

}  // namespace quendrel::platform
