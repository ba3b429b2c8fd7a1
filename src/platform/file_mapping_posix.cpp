#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/file.h"
#include "platform/file_mapping.h"

namespace torva::platform {
namespace {

// The mappings the bus-error handler may repair: their page-rounded ranges, and whether a page
// of each had to be replaced. A slot with begin 0 is free.
constexpr int MAX_MAPPINGS = 8;

struct Slot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> lost{false};
};

Slot* slots() {
  static Slot table[MAX_MAPPINGS];
  return table;
}

std::atomic<uintptr_t> pageSize{0};
struct sigaction previousAction {};

void onBusError(int signalNumber, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t page = at & ~(pageSize.load() - 1);
  for (int i = 0; i < MAX_MAPPINGS; ++i) {
    Slot& slot = slots()[i];
    const uintptr_t begin = slot.begin.load();
    const uintptr_t end = slot.end.load();
    if (begin == 0 || at < begin || at >= end) continue;
    // Zeros in place of the faulting page and all after it: the file ends before them now.
    void* fresh = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (fresh != MAP_FAILED) {
      slot.lost.store(true);
      return;
    }
    break;
  }
  // Not a mapping of ours (or it could not be repaired): what would have happened without us.
  if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
    previousAction.sa_sigaction(signalNumber, info, context);
    return;
  }
  if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN &&
      previousAction.sa_handler != nullptr) {
    previousAction.sa_handler(signalNumber);
    return;
  }
  // The default action: the faulting access runs again and ends the process.
  ::signal(SIGBUS, SIG_DFL);
}

bool handlerInstalled() {
  static const bool installed = [] {
    pageSize.store(static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previousAction) == 0;
  }();
  return installed;
}

}  // namespace

std::optional<FileMapping> FileMapping::map(const File& file, size_t size) {
  if (size == 0 || file.stream_ == nullptr || file.readFaults_ > 0 || !handlerInstalled()) {
    return std::nullopt;
  }
  const int descriptor = ::fcntl(::fileno(file.stream_), F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return std::nullopt;
  std::optional<FileMapping> mapping = mapped(descriptor, size);
  if (!mapping) ::close(descriptor);
  return mapping;
}

std::optional<FileMapping> FileMapping::again() const {
  if (descriptor_ < 0) return std::nullopt;
  const int descriptor = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return std::nullopt;
  std::optional<FileMapping> mapping = mapped(descriptor, size_);
  if (!mapping) ::close(descriptor);
  return mapping;
}

std::optional<FileMapping> FileMapping::mapped(int descriptor, size_t size) {
  int free = -1;
  for (int i = 0; i < MAX_MAPPINGS && free < 0; ++i) {
    if (slots()[i].begin.load() == 0) free = i;
  }
  if (free < 0) return std::nullopt;
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, 0);
  if (data == MAP_FAILED) return std::nullopt;
  const uintptr_t page = pageSize.load();
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  Slot& slot = slots()[free];
  slot.lost.store(false);
  slot.end.store(begin + ((size + page - 1) & ~(page - 1)));
  slot.begin.store(begin);
  FileMapping mapping;
  mapping.data_ = static_cast<uint8_t*>(data);
  mapping.size_ = size;
  mapping.slot_ = free;
  mapping.descriptor_ = descriptor;
  return mapping;
}

FileMapping::~FileMapping() { release(); }

FileMapping::FileMapping(FileMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      slot_(std::exchange(other.slot_, -1)),
      descriptor_(std::exchange(other.descriptor_, -1)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    slot_ = std::exchange(other.slot_, -1);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

bool FileMapping::lost() const { return slot_ >= 0 && slots()[slot_].lost.load(); }

void FileMapping::release() {
  if (data_ == nullptr) return;
  // The slot is given up before the pages go, so that the handler never repairs a range that
  // the system may hand out again.
  slots()[slot_].begin.store(0);
  ::munmap(data_, size_);
  ::close(descriptor_);
  data_ = nullptr;
  size_ = 0;
  slot_ = -1;
  descriptor_ = -1;
}

}  // namespace torva::platform
