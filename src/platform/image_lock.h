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
#include <utility>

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
  ImageLock(intptr_t handle, std::string identity)
      : handle_(handle), identity_(std::move(identity)) {}
  // One system's part of acquire: locks the file `path` leads to now, calling `beforeWaiting`
  // when another process holds it, and notes the file's identity. nullopt as acquire says.
  static std::optional<ImageLock> lockOnce(const std::string& path,
                                           const std::function<void()>& beforeWaiting,
                                           std::string& reason);
  // The identity of the file `path` leads to now; nullopt when there is none.
  static std::optional<std::string> identityOf(const std::string& path);

  intptr_t handle_ = -1;
  std::string identity_;  // of the locked file: device and inode, or volume and file index
};

}  // namespace torva::platform
