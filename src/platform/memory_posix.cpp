#include <sys/mman.h>

#include <cstdint>

#include "platform/memory.h"

namespace torva::platform {

void preferLargePages(void* data, size_t size) {
#if defined(MADV_HUGEPAGE)
  // Only whole large pages inside the buffer: the advice applies to whole pages, and a page
  // shared with other memory is best left alone.
  constexpr uintptr_t LARGE_PAGE = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(LARGE_PAGE - 1);
  if (end > begin) {
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace torva::platform
