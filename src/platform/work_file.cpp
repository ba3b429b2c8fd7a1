#include "platform/work_file.h"

#ifdef _WIN32
#include "platform/windows_api.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/console.h"

namespace torva::platform {
namespace {

constexpr const char* FRESH_PREFIX = ".torva-";

bool writeAll(File& file, std::span<const uint8_t> bytes) {
  return file.write(bytes.data(), bytes.size()) == bytes.size() && file.flush();
}

#ifdef _WIN32
// Writes into an existing device or pipe, which has no directory entry of its own to replace. A
// pipe whose reader went away makes the write fail, reported like any failed write.
std::optional<std::string> writeIntoDevice(const std::string& shown, const std::string& path,
                                           std::span<const uint8_t> bytes) {
  faultPoint("open-answer");
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return shown + " can't be opened for writing: " + lastSystemError();
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD wrote = 0;
    if (::WriteFile(handle, bytes.data() + done, chunk, &wrote, nullptr) == 0 || wrote == 0) {
      std::string reason = shown + " can't be written: " + lastSystemError();
      ::CloseHandle(handle);
      return reason;
    }
    done += wrote;
  }
  ::CloseHandle(handle);
  return std::nullopt;
}
#else
// Holds SIGPIPE back while it lives: a reader that goes away makes the write fail with EPIPE
// (reported like any failed write) instead of ending the run without its clean-up.
class BrokenPipeHold {
 public:
  BrokenPipeHold() {
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previous_);
  }
  ~BrokenPipeHold() {
    sigset_t pending;
    const timespec now{0, 0};
    if (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1 &&
        sigismember(&previous_, SIGPIPE) == 0) {
      ::sigtimedwait(&pipeSignal_, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  BrokenPipeHold(const BrokenPipeHold&) = delete;
  BrokenPipeHold& operator=(const BrokenPipeHold&) = delete;

 private:
  sigset_t pipeSignal_;
  sigset_t previous_;
};

// Opens an existing character device or FIFO for writing without waiting for good: a FIFO that
// no process reads would hold a plain open for ever, so it is opened without blocking and tried
// again for a few seconds while no reader has come (a pipeline's reader may start just after the
// tool). The descriptor then blocks as usual. -1 with errno set (ENXIO: no reader came).
int openForWritingInto(const std::string& path) {
  constexpr int READER_WAIT_MS = 2000;
  constexpr int STEP_MS = 10;
  for (int waited = 0;; waited += STEP_MS) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO || waited >= READER_WAIT_MS) return -1;
    const timespec step{0, STEP_MS * 1000000L};
    ::nanosleep(&step, nullptr);
  }
}

// Writes into an existing character device or FIFO, which has no directory entry of its own to
// replace. O_NOCTTY: a terminal named here must not become the process's controlling terminal.
std::optional<std::string> writeIntoDevice(const std::string& shown, const std::string& path,
                                           std::span<const uint8_t> bytes) {
  faultPoint("open-answer");
  const int fd = openForWritingInto(path);
  if (fd < 0 && errno == ENXIO) {
    return shown + " is a FIFO that no process reads; the data can't be written there.";
  }
  if (fd < 0) return shown + " can't be opened for writing: " + lastSystemError();
  BrokenPipeHold hold;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      std::string reason = shown + " can't be written: " + lastSystemError();
      ::close(fd);
      return reason;
    }
    done += static_cast<size_t>(wrote);
  }
  if (::close(fd) != 0 && errno != EINTR) {
    return shown + " can't be written: " + lastSystemError();
  }
  return std::nullopt;
}
#endif

}  // namespace

std::optional<std::string> workFileRefusal(const std::string& path) {
  const PathKind kind = pathKind(path);
  if (kind == PathKind::Missing || kind == PathKind::Regular) return std::nullopt;
  return "Work file " + printableText(path) + " is " + describePathKind(kind) +
         ", not a regular file; remove it and run again.";
}

std::optional<std::string> ownFileRefusal(const std::string& path) {
  const PathKind kind = pathKind(path);
  if (kind == PathKind::Missing || kind == PathKind::Regular) return std::nullopt;
  return printableText(path) + " is " + describePathKind(kind) +
         ", not a regular file; the tool writes its own files only as regular files.";
}

std::optional<WorkFile> WorkFile::create(const std::string& target, std::string& reason) {
  if (auto refusal = workFileRefusal(target)) {
    reason = *refusal;
    return std::nullopt;
  }
  File file;
  std::optional<TempFileGuard> fresh =
      createFreshWorkFile(directoryOf(target), FRESH_PREFIX, &file);
  if (!fresh) {
    reason = "Work file " + printableText(target) + " can't be created: " + lastSystemError();
    return std::nullopt;
  }
  return WorkFile(target, std::move(*fresh), std::move(file));
}

std::optional<TempFileGuard> WorkFile::putInPlace(std::string& reason) {
  const std::string shown = printableText(target_);
  faultPoint("close-work-file");
  if (!file_.close()) {
    reason = "Work file " + shown + " can't be written: " + lastSystemError();
    fresh_.remove();
    return std::nullopt;
  }
  if (auto refusal = workFileRefusal(target_)) {
    reason = *refusal;
    fresh_.remove();
    return std::nullopt;
  }
  TempFileGuard placed(target_);
  faultPoint("rename-work-file");
  if (!renameFile(fresh_.path(), target_)) {
    reason = "Work file " + shown + " can't be put in place: " + lastSystemError();
    placed.keep();  // the name still holds what it held before
    fresh_.remove();
    return std::nullopt;
  }
  fresh_.keep();
  return placed;
}

std::optional<TempFileGuard> writeWorkFile(const std::string& target,
                                           std::span<const uint8_t> bytes, std::string& reason) {
  std::optional<WorkFile> work = WorkFile::create(target, reason);
  if (!work) return std::nullopt;
  if (!writeAll(work->file(), bytes)) {
    reason = "Work file " + printableText(target) + " can't be written: " + lastSystemError();
    return std::nullopt;  // the fresh file goes with `work`
  }
  return work->putInPlace(reason);
}

AnswerTarget answerTarget(const std::string& answer) {
  AnswerTarget target;
  const std::string shown = printableText(answer);
  const PathKind own = pathKind(answer);
  const PathKind kind = own == PathKind::SymbolicLink ? targetKind(answer) : own;
  target.path = own == PathKind::SymbolicLink ? resolvePath(answer) : answer;
  switch (kind) {
    case PathKind::Regular:
      target.place = AnswerPlace::Replaced;
      return target;
    case PathKind::Missing:
      if (own == PathKind::SymbolicLink) {
        target.reason = shown + " is a symbolic link to nothing; the data can't be written there.";
        return target;
      }
      target.place = AnswerPlace::Replaced;
      return target;
    case PathKind::CharacterDevice:
    case PathKind::Fifo:
      // Written through the name as given: /dev/stdout leads to what standard output is now.
      target.place = AnswerPlace::WrittenInto;
      target.path = answer;
      return target;
    default:
      target.reason =
          shown + " is " + describePathKind(kind) + "; the data can't be written there.";
      return target;
  }
}

std::optional<std::string> writeAnswer(const std::string& answer, std::span<const uint8_t> bytes) {
  const AnswerTarget target = answerTarget(answer);
  const std::string shown = printableText(answer);
  switch (target.place) {
    case AnswerPlace::Refused:
      return target.reason;
    case AnswerPlace::WrittenInto:
      return writeIntoDevice(shown, target.path, bytes);
    case AnswerPlace::Replaced:
      break;
  }
  File file;
  std::optional<TempFileGuard> fresh =
      createFreshWorkFile(directoryOf(target.path), FRESH_PREFIX, &file);
  if (!fresh) return shown + " can't be created: " + lastSystemError();
  if (!writeAll(file, bytes) || !file.close())
    return shown + " can't be written: " + lastSystemError();
#ifndef _WIN32
  // A file that is replaced keeps its permissions.
  if (auto info = fileInfo(target.path); info && info->regular) {
    (void)::chmod(fresh->path().c_str(), info->mode);
  }
#endif
  // The name may have changed kind since it was looked at; rename never follows a link, and a
  // directory is not replaced by it, but a device or FIFO of the name would be.
  const PathKind now = pathKind(target.path);
  if (now != PathKind::Missing && now != PathKind::Regular) {
    return shown + " is " + describePathKind(now) + "; the data can't be written there.";
  }
  faultPoint("rename-answer");
  if (!renameFile(fresh->path(), target.path)) {
    return shown + " can't be replaced: " + lastSystemError();
  }
  fresh->keep();
  return std::nullopt;
}

}  // namespace torva::platform
