/*
 * Asks the system for a processor count through a call chosen at compile time.
 */
#include "platform/processors.h"

#if defined(__linux__)
#include <sched.h>

#include <thread>
#elif defined(_WIN32)
#include "platform/windows_api.h"
#else
#include <thread>
#endif

namespace torva::platform {

unsigned usableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // Reached when the affinity call fails, as it does when the kernel's mask is larger than the
  // fixed-size cpu_set_t.
  const unsigned count = std::thread::hardware_concurrency();
#elif defined(_WIN32)
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const unsigned count = info.dwNumberOfProcessors;
#else
  const unsigned count = std::thread::hardware_concurrency();
#endif
  // hardware_concurrency() may return 0 when the count is unknown.
  return count > 0 ? count : 1;
}

}  // namespace torva::platform
