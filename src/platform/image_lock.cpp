#include "platform/image_lock.h"

#include <utility>

namespace torva::platform {

ImageLock::ImageLock(ImageLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), identity_(std::move(other.identity_)) {}

ImageLock& ImageLock::operator=(ImageLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
    identity_ = std::move(other.identity_);
  }
  return *this;
}

// The wait of both systems: lock the file the name leads to, and when the holder replaced it
// while this run waited, let that lock go and lock the file that is there now.
std::optional<ImageLock> ImageLock::acquire(const std::string& path,
                                            const std::function<void()>& onWait,
                                            std::string& reason) {
  reason.clear();
  bool announced = false;
  const std::function<void()> beforeWaiting = [&] {
    if (!announced && onWait) onWait();
    announced = true;
  };
  for (;;) {
    std::optional<ImageLock> lock = lockOnce(path, beforeWaiting, reason);
    if (!lock) return std::nullopt;
    if (identityOf(path) == lock->identity_) return lock;
  }
}

}  // namespace torva::platform
