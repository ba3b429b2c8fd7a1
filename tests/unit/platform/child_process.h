// Runs part of a test in a child process, for what ends or blocks a process: signals, locks,
// closed standard streams.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace torva::platform::testing {

// The body's return value as the child's exit code, or 128 + the number of the signal that ended
// it; -1 when no child could be started.
inline int runInChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(body());
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace torva::platform::testing
