#include "platform/image_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/console.h"
#include "platform/file.h"

namespace torva::platform {
namespace {

int lockInterruptible(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

ImageLock::ImageLock(ImageLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

ImageLock& ImageLock::operator=(ImageLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

void ImageLock::release() {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));  // closing the last descriptor of the file drops the lock
  handle_ = -1;
}

std::optional<ImageLock> ImageLock::acquire(const std::string& path,
                                            const std::function<void()>& onWait,
                                            std::string& reason) {
  reason.clear();
  bool announced = false;
  for (;;) {
    // Reading is enough for the lock; O_NONBLOCK keeps a FIFO of that name from holding us.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) reason = printableText(path) + " can't be opened: " + lastSystemError();
      return std::nullopt;
    }
    ImageLock lock(fd);
    if (lockInterruptible(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        reason = printableText(path) + " can't be locked: " + lastSystemError();
        return std::nullopt;
      }
      if (!announced && onWait) onWait();
      announced = true;
      if (lockInterruptible(fd, LOCK_EX) != 0) {
        reason = printableText(path) + " can't be locked: " + lastSystemError();
        return std::nullopt;
      }
    }
    // The holder may have replaced the file while we waited: then the lock is on the old one.
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd, &locked) != 0) {
      reason = printableText(path) + " can't be locked: " + lastSystemError();
      return std::nullopt;
    }
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
        named.st_ino == locked.st_ino) {
      return lock;
    }
  }
}

}  // namespace torva::platform
