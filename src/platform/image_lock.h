// The exclusive lock of a run that may change the image.
//
// Two such runs on one image must not overlap, or one change is lost. The lock is taken on the
// file the image name leads to and held from before the first read to after the commit. The
// commit replaces that file by rename, so a run that was waiting may wake holding a lock on the
// file that was replaced: after every lock the name is checked to still lead to the locked file,
// and the lock is taken again on the new one when it does not. Runs that only read take no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace torva::platform {

class ImageLock {
 public:
  ImageLock() = default;
  ~ImageLock() { release(); }
  ImageLock(ImageLock&& other) noexcept;
  ImageLock& operator=(ImageLock&& other) noexcept;
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

  // Locks the file that `path` leads to (symbolic links followed). When another process holds
  // it, `onWait` is called once (to say so in one line) and the call waits for it. nullopt with
  // `reason` set when the file cannot be opened or locked (a missing file gives an empty reason,
  // for the caller's own message); it is never opened in a way that could block (a FIFO).
  static std::optional<ImageLock> acquire(const std::string& path,
                                          const std::function<void()>& onWait, std::string& reason);

  bool held() const { return handle_ >= 0; }
  // Gives the lock up; the destructor does so too.
  void release();

 private:
  explicit ImageLock(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = -1;
};

}  // namespace torva::platform
