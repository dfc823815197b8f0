/*
 * Checks that Fd owns one descriptor at a time: a move empties the source, assigning over or
 * destroying an owner closes what it held, release gives the number up still open, and close
 * returns an errno value and empties the owner. write_all must write a buffer larger than a pipe
 * holds in full and return the failed write's errno.
 */
#include "platform/fd.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

namespace {

// F_GETFD fails on a number with no open descriptor; each check runs right after the close, before
// a later open could reuse the number.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Pipe {
  quendrel::platform::Fd read_end, write_end;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
};

TEST(Fd, OwnsExactlyOneDescriptorAcrossMovesAndResets) {
  Pipe p;
  const int raw = p.read_end.get();
  {
    quendrel::platform::Fd moved(std::move(p.read_end));
    EXPECT_FALSE(p.read_end);
    EXPECT_EQ(moved.get(), raw);
    quendrel::platform::Fd target;
    target = std::move(moved);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  // Assigning over a held descriptor closes the old one.
  Pipe q;
  const int old_write = p.write_end.get();
  p.write_end = std::move(q.write_end);
  EXPECT_FALSE(is_open(old_write));
}

TEST(Fd, ReleaseHandsTheDescriptorOverOpen) {
  Pipe p;
  int raw = p.read_end.release();
  EXPECT_FALSE(p.read_end);
  EXPECT_TRUE(is_open(raw));
  ::close(raw);
}

TEST(Fd, CloseReportsTheErrorAndLeavesNothingHeld) {
  Pipe p;
  EXPECT_EQ(p.read_end.close(), 0);
  EXPECT_FALSE(p.read_end);
  EXPECT_EQ(p.read_end.close(), 0);  // nothing held, nothing to fail

  // A descriptor closed behind the owner's back: close's own error comes out.
  const int raw = p.write_end.get();
  ::close(raw);
  EXPECT_EQ(p.write_end.close(), EBADF);
}

TEST(WriteAll, WritesMoreThanOnePipeBufferInFull) {
  Pipe p;
  const std::string data(1 << 20, 'x');
  std::string got;
  // The reader drains the pipe alongside the write, since a megabyte is more than one pipe buffer
  // holds and write_all would otherwise block.
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(p.read_end.get(), buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_EQ(quendrel::platform::write_all(p.write_end.get(), data), 0);
  p.write_end.reset();
  reader.join();
  EXPECT_EQ(got, data);
}

TEST(WriteAll, GivesTheErrnoOfTheFailedWrite) {
  EXPECT_EQ(quendrel::platform::write_all(-1, "x"), EBADF);
  Pipe p;
  EXPECT_EQ(quendrel::platform::write_all(p.read_end.get(), "x"), EBADF);  // not open for writing
  // With nothing to write no write call is made, so even an invalid descriptor gives 0.
  EXPECT_EQ(quendrel::platform::write_all(-1, ""), 0);                     // nothing to write, no write made
}

}  // namespace
