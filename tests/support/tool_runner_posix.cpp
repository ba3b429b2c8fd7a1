#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/tool_runner.h"

extern char** environ;

namespace torva::testing {

namespace {

bool startsWithIgnoringCase(const char* entry, const char* prefix) {
  return ::strncasecmp(entry, prefix, std::strlen(prefix)) == 0;
}

// Feeds stdinText and drains both output pipes without deadlocking on full pipe buffers.
void pump(int inFd, const std::string& stdinText, int outFd, int errFd, ToolRun& run) {
  size_t written = 0;
  // Non-blocking, so that a large input never stalls the draining of the outputs.
  ::fcntl(inFd, F_SETFL, ::fcntl(inFd, F_GETFL) | O_NONBLOCK);
  if (stdinText.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  char buffer[65536];
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int count = 0;
    int outIndex = -1, errIndex = -1, inIndex = -1;
    if (outFd >= 0) {
      outIndex = count;
      fds[count++] = {outFd, POLLIN, 0};
    }
    if (errFd >= 0) {
      errIndex = count;
      fds[count++] = {errFd, POLLIN, 0};
    }
    if (inFd >= 0) {
      inIndex = count;
      fds[count++] = {inFd, POLLOUT, 0};
    }
    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int index, int& fd, std::string& into) {
      if (index < 0 || fds[index].revents == 0) return;
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        into.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
      }
    };
    drain(outIndex, outFd, run.out);
    drain(errIndex, errFd, run.err);
    if (inIndex >= 0 && fds[inIndex].revents != 0) {
      ssize_t n = (fds[inIndex].revents & POLLOUT)
                      ? ::write(inFd, stdinText.data() + written, stdinText.size() - written)
                      : -1;
      if (n > 0) written += static_cast<size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == stdinText.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) ::close(inFd);
}

ToolRun spawn(const std::vector<std::string>& argv, const ScratchDir& dir,
              const std::string& stdinText, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> envStrings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (startsWithIgnoringCase(*entry, "_last=") || std::strncmp(*entry, "NO_COLOR=", 9) == 0)
      continue;
    envStrings.emplace_back(*entry);
  }
  envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  std::vector<char*> args;
  for (auto& s : argvCopy) args.push_back(s.data());
  args.push_back(nullptr);

  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // A child that has already closed its input must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ToolRun run;
  pump(in[1], stdinText, out[0], err[0], run);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace

ToolRun runTool(const std::string& binary, const ScratchDir& dir,
                const std::vector<std::string>& args, const std::string& stdinText,
                const std::vector<std::string>& extraEnv) {
  std::vector<std::string> argv = toolCommand(binary);
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(argv, dir, stdinText, extraEnv);
}

ToolRun runShell(const ScratchDir& dir, const std::string& commandLine) {
  return spawn({"/bin/sh", "-c", commandLine}, dir, "", {});
}

bool haveProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string paths = path;
  size_t start = 0;
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    std::string candidate = paths.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace torva::testing
