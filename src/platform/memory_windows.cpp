#include "platform/memory.h"

namespace torva::platform {

// Large pages on Windows need a privilege that a tool run by a user does not have.
void preferLargePages(void* data, size_t size) {
  (void)data;
  (void)size;
}

}  // namespace torva::platform
