/*
 * Holds the lock as an flock on a read-only descriptor that the ImageLock owns. lockOnce records
 * the locked file's device and inode as text, and acquire compares it with identityOf for the
 * name, so both build it with identityText.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/image_lock.h"

namespace torva::platform {
namespace {

// A signal handler can interrupt flock with EINTR; the call is repeated so that this does not
// count as a failure.
int lockInterruptible(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

std::string identityText(const struct stat& info) {
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

}  // namespace

void ImageLock::release() {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));  // closing the last descriptor of the file drops the lock
  handle_ = -1;
}

std::optional<std::string> ImageLock::identityOf(const std::string& path) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return std::nullopt;
  return identityText(named);
}

std::optional<ImageLock> ImageLock::lockOnce(const std::string& path,
                                             const std::function<void()>& beforeWaiting,
                                             std::string& reason) {
  // Reading is enough for the lock; O_NONBLOCK keeps a FIFO of that name from holding us.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) reason = printableText(path) + " can't be opened: " + lastSystemError();
    return std::nullopt;
  }
  // From here the object owns the descriptor, so every early return below closes it.
  ImageLock lock(fd, std::string());
  // The first try does not block, so beforeWaiting runs only when the lock is held elsewhere.
  if (lockInterruptible(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      reason = printableText(path) + " can't be locked: " + lastSystemError();
      return std::nullopt;
    }
    beforeWaiting();
    if (lockInterruptible(fd, LOCK_EX) != 0) {
      reason = printableText(path) + " can't be locked: " + lastSystemError();
      return std::nullopt;
    }
  }
  // Identity comes from the descriptor, not the path: the name may lead to a new file after the
  // wait, and acquire must see that difference.
  struct stat locked {};
  if (::fstat(fd, &locked) != 0) {
    reason = printableText(path) + " can't be locked: " + lastSystemError();
    return std::nullopt;
  }
  lock.identity_ = identityText(locked);
  return lock;
}

}  // namespace torva::platform
