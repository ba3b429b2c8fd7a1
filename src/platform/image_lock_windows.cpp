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

std::optional<Identity> fileIdentity(const std::string& path, DWORD& error) {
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

std::optional<std::string> ImageLock::identityOf(const std::string& path) {
  DWORD error = 0;
  const std::optional<Identity> identity = fileIdentity(path, error);
  if (!identity) return std::nullopt;
  return mutexName(*identity);
}

std::optional<ImageLock> ImageLock::lockOnce(const std::string& path,
                                             const std::function<void()>& beforeWaiting,
                                             std::string& reason) {
  DWORD error = 0;
  const std::optional<Identity> identity = fileIdentity(path, error);
  if (!identity) {
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      ::SetLastError(error);
      reason = printableText(path) + " can't be opened: " + lastSystemError();
    }
    return std::nullopt;
  }
  const std::string name = mutexName(*identity);
  HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    reason = printableText(path) + " can't be locked: " + lastSystemError();
    return std::nullopt;
  }
  if (!take(mutex, 0)) {
    beforeWaiting();
    if (!take(mutex, INFINITE)) {
      reason = printableText(path) + " can't be locked: " + lastSystemError();
      ::CloseHandle(mutex);
      return std::nullopt;
    }
  }
  return ImageLock(reinterpret_cast<intptr_t>(mutex), name);
}

}  // namespace torva::platform
