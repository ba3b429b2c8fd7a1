#include "platform/cleanup.h"

#ifdef _WIN32
#include "platform/windows_api.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string_view>
#include <utility>

#include "platform/file.h"

namespace torva::platform {
namespace {

// The registry grows in blocks as names are registered (an edit may stage thousands of files);
// a block, once made, stays for the life of the process, so the handler (on Windows, in a
// thread of its own) only ever reads memory that stays valid. A slot's path buffer is replaced
// only while the slot is unused, and the handler reads a path only while its slot is in use.
constexpr int BLOCK_SLOTS = 256;
constexpr int MAX_BLOCKS = 1024;
constexpr int SLOT_COUNT = BLOCK_SLOTS * MAX_BLOCKS;

struct Slot {
  std::atomic<bool> used{false};
  char* path = nullptr;
  size_t capacity = 0;
};

struct Block {
  Slot slots[BLOCK_SLOTS];
};

std::atomic<Block*>& blockAt(int index) {
  static std::atomic<Block*> blocks[MAX_BLOCKS];
  return blocks[index];
}

// The lowest slot that may be free: claims search from here, so that registering many names one
// after the other stays linear.
std::atomic<int>& searchStart() {
  static std::atomic<int> start{0};
  return start;
}

Slot& slotAt(int index) { return blockAt(index / BLOCK_SLOTS).load()->slots[index % BLOCK_SLOTS]; }

// Safe in a signal handler: no allocation, no locks. A registered directory (one the run made)
// is removed when it is empty.
void removePath(const char* path) {
#ifdef _WIN32
  if (::DeleteFileA(path) == 0) ::RemoveDirectoryA(path);
#else
  if (::unlink(path) != 0 && (errno == EISDIR || errno == EPERM)) ::rmdir(path);
#endif
}

void removeAllRegistered() {
  // Files first, then the directories they may have been in.
  for (int pass = 0; pass < 2; ++pass) {
    for (int b = 0; b < MAX_BLOCKS; ++b) {
      Block* block = blockAt(b).load();
      if (block == nullptr) break;
      for (Slot& slot : block->slots) {
        if (slot.used.load()) removePath(slot.path);
      }
    }
  }
}

#ifdef _WIN32
// Windows has no signal masks: the console handler runs in a thread of its own. A hold (the
// commit section, or the registration of a work file's name) counts itself in `holds`; the
// handler announces itself in `ending`, waits until no hold is left and keeps new ones waiting
// until it is done. With both flags sequentially consistent, either the hold sees the handler
// coming and waits, or the handler sees the hold and waits.
struct HoldState {
  std::atomic<int> holds{0};
  std::atomic<bool> ending{false};
  std::atomic<bool> committed{false};
};

HoldState& holdState() {
  static HoldState state;
  return state;
}

void beginHold() {
  HoldState& state = holdState();
  for (;;) {
    ++state.holds;
    if (!state.ending.load()) return;
    --state.holds;
    while (state.ending.load()) ::Sleep(1);
  }
}

void endHold() { --holdState().holds; }

// Ctrl-C, Ctrl-Break or the console closing. Files are opened with delete sharing, so those
// still open are removed too (when the process ends). Then the process ends at once with the
// status Windows gives a Ctrl-C, as the POSIX handler ends it with the signal; after a commit the
// event is dropped and the run goes on to report its result.
BOOL WINAPI removeAllAndExit(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  HoldState& state = holdState();
  if (state.committed.load()) return TRUE;
  state.ending.store(true);
  while (state.holds.load() > 0) ::Sleep(1);
  if (state.committed.load()) {
    state.ending.store(false);
    return TRUE;
  }
  removeAllRegistered();
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}
#else
void removeAllAndReraise(int signalNumber) {
  removeAllRegistered();
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}
#endif

int claimSlot(const std::string& path) {
  for (int i = searchStart().load(); i < SLOT_COUNT; ++i) {
    std::atomic<Block*>& block = blockAt(i / BLOCK_SLOTS);
    if (block.load() == nullptr) {
      Block* made = new (std::nothrow) Block();
      if (made == nullptr) return -1;
      block.store(made);
    }
    Slot& slot = slotAt(i);
    if (slot.used.load()) continue;
    if (slot.capacity < path.size() + 1) {
      char* bigger = new (std::nothrow) char[path.size() + 1];
      if (bigger == nullptr) return -1;
#ifndef _WIN32
      // The handler runs on this thread and reads no unused slot: the old buffer can go. (On
      // Windows it is left to the process: the handler's thread may have read its pointer.)
      delete[] slot.path;
#endif
      slot.path = bigger;
      slot.capacity = path.size() + 1;
    }
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true);
    searchStart().store(i + 1);
    return i;
  }
  return -1;
}

#ifdef _WIN32
// Keeps the console handler waiting while it lives.
class SignalHold {
 public:
  SignalHold() { beginHold(); }
  ~SignalHold() { endHold(); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};
#else
// The signals after which the run cleans up and ends.
sigset_t cleanupSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Holds the clean-up signals back while it lives; the mask before it comes back at the end.
class SignalHold {
 public:
  SignalHold() {
    const sigset_t set = cleanupSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalHold() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t previous_;
};
#endif

std::string freshName(std::mt19937& generator, const std::string& prefix) {
  static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = prefix;
  for (int i = 0; i < 6; ++i) name.push_back(LETTERS[generator() % (sizeof LETTERS - 1)]);
  return name;
}

}  // namespace

void installSignalCleanup() {
  // The registry's statics are made before any signal can arrive.
  blockAt(0);
  searchStart();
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

bool TempFileGuard::registered() const { return slot_ >= 0 && slot_ < SLOT_COUNT; }

void TempFileGuard::keep() {
  if (slot_ >= 0 && slot_ < SLOT_COUNT) {
    slotAt(slot_).used.store(false);
    if (slot_ < searchStart().load()) searchStart().store(slot_);
  }
  slot_ = -1;
}

std::optional<TempFileGuard> createFreshWorkFile(const std::string& directory,
                                                 const std::string& prefix, File* file) {
  std::random_device seed;
  std::mt19937 generator(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = freshName(generator, prefix);
    const std::string path = directory == "." ? name : directory + "/" + name;
    // Signals wait while the name is registered but not yet ours: should another process hold
    // that very name, the handler must not remove its file.
    SignalHold hold;
    TempFileGuard guard(path);
    faultPoint("create-work-file");
    std::optional<File> created = File::createExclusive(path);
    if (created) {
      if (file != nullptr) *file = std::move(*created);
      return guard;
    }
    const int error = errno;
    guard.keep();  // the name is not ours: forget it without removing anything
    errno = error;
    if (error != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

#ifdef _WIN32
CommitSection::CommitSection() { beginHold(); }

CommitSection::~CommitSection() {
  if (committed_) holdState().committed.store(true);
  endHold();
}
#else
CommitSection::CommitSection() {
  const sigset_t set = cleanupSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

CommitSection::~CommitSection() {
  const sigset_t set = cleanupSignals();
  if (committed_) {
    // The change is in place: a signal now would end the run with a status that says it was
    // interrupted. Held signals are taken off and later ones stay held until the process ends.
    sigset_t pending;
    const timespec now{0, 0};
    while (::sigpending(&pending) == 0 &&
           (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
            sigismember(&pending, SIGHUP) == 1)) {
      if (::sigtimedwait(&set, nullptr, &now) < 0 && errno != EINTR) break;
    }
    return;
  }
  // Nothing was committed: a held signal ends the run now, through the clean-up handler.
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
#endif

bool faultFails(const char* name, const std::string& path) {
#if defined(TORVA_FAULT_POINTS) && !defined(_WIN32)
  const char* setting = std::getenv("TORVA_FAULT_ERROR");
  if (setting == nullptr) return false;
  const std::string_view wanted(setting);
  const size_t colon = wanted.find(':');
  if (colon == std::string_view::npos || wanted.substr(0, colon) != name) return false;
  const std::string_view file = wanted.substr(colon + 1);
  return !file.empty() && path.size() >= file.size() &&
         std::string_view(path).substr(path.size() - file.size()) == file;
#else
  (void)name;
  (void)path;
  return false;
#endif
}

void faultPoint(const char* name) {
#if defined(TORVA_FAULT_POINTS) && !defined(_WIN32)
  const char* setting = std::getenv("TORVA_FAULT_SIGNAL");
  if (setting == nullptr) return;
  const std::string_view wanted(setting);
  const size_t colon = wanted.find(':');
  if (wanted.substr(0, colon) != name) return;
  const int signalNumber =
      colon == std::string_view::npos ? SIGINT : std::atoi(setting + colon + 1);
  ::raise(signalNumber);
#else
  // Windows has no signal to raise at a step; the fault tests run on POSIX systems.
  (void)name;
#endif
}

}  // namespace torva::platform
