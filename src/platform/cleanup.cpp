#include "platform/cleanup.h"

#include <signal.h>
#include <unistd.h>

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

void removeAllAndReraise(int signalNumber) {
  for (int i = 0; i < SLOT_COUNT; ++i) {
    Slot& slot = slotAt(i);
    if (slot.used.load()) ::unlink(slot.path);
  }
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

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
  struct sigaction action {};
  action.sa_handler = removeAllAndReraise;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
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
  ::unlink(path_.c_str());
  keep();
}

void TempFileGuard::keep() {
  if (slot_ >= 0 && slot_ < SLOT_COUNT) slotAt(slot_).used.store(false);
  slot_ = -1;
}

}  // namespace torva::platform
