#include <cstdio>
#include <optional>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/image_lock.h"
#include "platform/windows_api.h"

namespace torva::platform {
namespace {

// An open handle would keep the holder itself from replacing the image by rename (Windows renames
// over no file that is open), so the lock is a named mutex of the image's identity (volume and
// file index) instead of a lock on the file. A replaced image has a new identity, which is how a
// run that waited finds that it holds the lock of the file that was replaced. A holder that ends
// without releasing leaves the mutex abandoned, which the next run takes as free.
struct Identity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
};

std::optional<Identity> identityOf(const std::string& path, DWORD& error) {
  HANDLE handle =
      ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  error = known ? 0 : ::GetLastError();
  ::CloseHandle(handle);
  if (!known) return std::nullopt;
  return Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

bool operator==(const Identity& a, const Identity& b) {
  return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

std::string mutexName(const Identity& identity) {
  char name[64];
  std::snprintf(name, sizeof name, "Local\\torva-image-%08lx-%08lx%08lx",
                static_cast<unsigned long>(identity.volume),
                static_cast<unsigned long>(identity.indexHigh),
                static_cast<unsigned long>(identity.indexLow));
  return name;
}

// Waits for the mutex; an abandoned one is ours as well.
bool take(HANDLE mutex, DWORD milliseconds) {
  const DWORD result = ::WaitForSingleObject(mutex, milliseconds);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

HANDLE handleOf(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

void ImageLock::release() {
  if (handle_ < 0) return;
  ::ReleaseMutex(handleOf(handle_));
  ::CloseHandle(handleOf(handle_));
  handle_ = -1;
}

std::optional<ImageLock> ImageLock::acquire(const std::string& path,
                                            const std::function<void()>& onWait,
                                            std::string& reason) {
  reason.clear();
  bool announced = false;
  for (;;) {
    DWORD error = 0;
    const std::optional<Identity> identity = identityOf(path, error);
    if (!identity) {
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        ::SetLastError(error);
        reason = printableText(path) + " can't be opened: " + lastSystemError();
      }
      return std::nullopt;
    }
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, mutexName(*identity).c_str());
    if (mutex == nullptr) {
      reason = printableText(path) + " can't be locked: " + lastSystemError();
      return std::nullopt;
    }
    ImageLock lock(reinterpret_cast<intptr_t>(mutex));
    if (!take(mutex, 0)) {
      if (!announced && onWait) onWait();
      announced = true;
      if (!take(mutex, INFINITE)) {
        ::CloseHandle(mutex);
        lock.handle_ = -1;
        reason = printableText(path) + " can't be locked: " + lastSystemError();
        return std::nullopt;
      }
    }
    // The holder may have replaced the file while we waited: then the lock is the old one's.
    const std::optional<Identity> now = identityOf(path, error);
    if (now && *now == *identity) return lock;
  }
}

}  // namespace torva::platform
