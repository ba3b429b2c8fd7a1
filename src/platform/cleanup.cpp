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
#include <random>
#include <string_view>
#include <utility>

#include "platform/file.h"

namespace torva::platform {
namespace {

// Enough for every file one edit stages at once (an extract-all of a full chain) beside the
// work files; only the slots in use are ever touched.
constexpr int SLOT_COUNT = 512;
constexpr size_t PATH_CAPACITY = 4096;

struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_CAPACITY];
};

Slot& slotAt(int index) {
  static Slot slots[SLOT_COUNT];
  return slots[index];
}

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
    for (int i = 0; i < SLOT_COUNT; ++i) {
      Slot& slot = slotAt(i);
      if (slot.used.load()) removePath(slot.path);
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

bool TempFileGuard::registered() const { return slot_ >= 0 && slot_ < SLOT_COUNT; }

void TempFileGuard::keep() {
  if (slot_ >= 0 && slot_ < SLOT_COUNT) slotAt(slot_).used.store(false);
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
