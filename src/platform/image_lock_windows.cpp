#include <utility>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/image_lock.h"
#include "platform/windows_api.h"

namespace torva::platform {
namespace {

// Windows locks are mandatory for the bytes they cover, so the lock is taken on one byte far
// beyond the end of any image: runs exclude each other, and reading the image is not hindered.
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;

bool sameIdentity(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION infoA{};
  BY_HANDLE_FILE_INFORMATION infoB{};
  return ::GetFileInformationByHandle(a, &infoA) != 0 &&
         ::GetFileInformationByHandle(b, &infoB) != 0 &&
         infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
         infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

bool lock(HANDLE handle, DWORD flags) {
  OVERLAPPED at{};
  at.OffsetHigh = LOCK_OFFSET_HIGH;
  return ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at) != 0;
}

HANDLE handleOf(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

void ImageLock::release() {
  if (handle_ < 0) return;
  ::CloseHandle(handleOf(handle_));  // closing the handle drops its lock
  handle_ = -1;
}

std::optional<ImageLock> ImageLock::acquire(const std::string& path,
                                            const std::function<void()>& onWait,
                                            std::string& reason) {
  reason.clear();
  bool announced = false;
  for (;;) {
    // Every sharing mode, so that the holder can still replace the file by rename.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        reason = printableText(path) + " can't be opened: " + lastSystemError();
      }
      return std::nullopt;
    }
    ImageLock held(reinterpret_cast<intptr_t>(handle));
    if (!lock(handle, LOCKFILE_FAIL_IMMEDIATELY)) {
      if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) {
        reason = printableText(path) + " can't be locked: " + lastSystemError();
        return std::nullopt;
      }
      if (!announced && onWait) onWait();
      announced = true;
      if (!lock(handle, 0)) {
        reason = printableText(path) + " can't be locked: " + lastSystemError();
        return std::nullopt;
      }
    }
    // The holder may have replaced the file while we waited: then the lock is on the old one.
    HANDLE named =
        ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named != INVALID_HANDLE_VALUE) {
      const bool same = sameIdentity(handle, named);
      ::CloseHandle(named);
      if (same) return held;
    }
  }
}

}  // namespace torva::platform
