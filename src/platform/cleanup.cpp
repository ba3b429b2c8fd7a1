#include "platform/cleanup.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <utility>

namespace torva::platform {
namespace {

constexpr int SLOT_COUNT = 16;
constexpr size_t PATH_CAPACITY = 4096;

struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_CAPACITY];
};

Slot& slotAt(int index) {
  static Slot slots[SLOT_COUNT];
  return slots[index];
}

// Safe in a signal handler: no allocation, no locks.
void removePath(const char* path) {
#ifdef _WIN32
  ::DeleteFileA(path);
#else
  ::unlink(path);
#endif
}

void removeAllRegistered() {
  for (int i = 0; i < SLOT_COUNT; ++i) {
    Slot& slot = slotAt(i);
    if (slot.used.load()) removePath(slot.path);
  }
}

#ifdef _WIN32
// Runs in a thread of its own when Ctrl-C or Ctrl-Break is typed or the console window closes.
// Files are opened with delete sharing, so those still open are deleted too (when the process
// ends). The process then ends at once with the status Windows gives a Ctrl-C, as the POSIX
// handler ends it with the signal: nothing else of the run is carried out.
BOOL WINAPI removeAllAndExit(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      removeAllRegistered();
      ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
      return TRUE;
    default:
      return FALSE;
  }
}
#else
void removeAllAndReraise(int signalNumber) {
  removeAllRegistered();
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}
#endif

int claimSlot(const std::string& path) {
  if (path.size() >= PATH_CAPACITY) return -1;
  for (int i = 0; i < SLOT_COUNT; ++i) {
    Slot& slot = slotAt(i);
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true);
    return i;
  }
  return -1;
}

}  // namespace

void installSignalCleanup() {
  slotAt(0);  // construct the table before any signal can arrive
#ifdef _WIN32
  ::SetConsoleCtrlHandler(removeAllAndExit, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = removeAllAndReraise;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
#endif
}

TempFileGuard::TempFileGuard(std::string path) : path_(std::move(path)), slot_(claimSlot(path_)) {
  // With every slot taken the file is still removed by the destructor, though not on a signal.
  if (slot_ < 0) slot_ = SLOT_COUNT;
}

TempFileGuard::~TempFileGuard() { remove(); }

TempFileGuard::TempFileGuard(TempFileGuard&& other) noexcept
    : path_(std::move(other.path_)), slot_(std::exchange(other.slot_, -1)) {}

TempFileGuard& TempFileGuard::operator=(TempFileGuard&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void TempFileGuard::remove() {
  if (slot_ < 0) return;
  removePath(path_.c_str());
  keep();
}

void TempFileGuard::keep() {
  if (slot_ >= 0 && slot_ < SLOT_COUNT) slotAt(slot_).used.store(false);
  slot_ = -1;
}

}  // namespace torva::platform
