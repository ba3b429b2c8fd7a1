#include "platform/image_lock.h"

#include <utility>

namespace torva::platform {

ImageLock::ImageLock(ImageLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

ImageLock& ImageLock::operator=(ImageLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

}  // namespace torva::platform
