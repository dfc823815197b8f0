/*
 * spawn builds posix_spawn file actions that take standard input from /dev/null, send standard
 * output to a pipe descriptor or a file, and send standard error to a file. It then starts the
 * program with its argv and an environment made of the extra entries followed by the inherited
 * ones. wait_for reaps the child, polling against a deadline when a limit is given.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace test_support {

pid_t spawn(const Launch& l) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (l.stdout_fd >= 0) {
    // After the dup2, the child closes both the original write end and the other descriptor. It
    // then holds no extra pipe ends, so the reader sees end of file once the child exits.
    posix_spawn_file_actions_adddup2(&actions, l.stdout_fd, STDOUT_FILENO);
    if (l.close_in_child >= 0) posix_spawn_file_actions_addclose(&actions, l.close_in_child);
    posix_spawn_file_actions_addclose(&actions, l.stdout_fd);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, l.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, l.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The strings are copied so that data() gives non-const char*. Both vectors must live until the
  // spawn call returns.
  std::vector<std::string> args = l.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text(l.extra_env);
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  // A name without '/' makes posix_spawnp search PATH.
  const bool search = l.program.find('/') == std::string::npos;
  const int spawned = search ? ::posix_spawnp(&pid, l.program.c_str(), &actions, nullptr, argv.data(), env.data())
                             : ::posix_spawn(&pid, l.program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno.
  if (spawned != 0) {
    ADD_FAILURE() << "spawn failed: " << spawned;
    return -1;
  }
  return pid;
}

int wait_for(pid_t pid, std::optional<std::chrono::milliseconds> limit) {
  if (pid <= 0) return -1;
  int status = 0;
  if (limit) {
    const auto deadline = std::chrono::steady_clock::now() + *limit;
    // The child is polled every 50 ms. Past the deadline it is killed with SIGKILL and reaped, so
    // it leaves no zombie, and -1 is returned.
    while (::waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } else {
    ::waitpid(pid, &status, 0);
  }
  // A child killed by SIGKILL gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace test_support
