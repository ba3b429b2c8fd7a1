// Memory hints to the system.
#pragma once

#include <cstddef>

namespace torva::platform {

// Asks the system to back [data, data + size) with large pages where it offers them (Linux's
// transparent huge pages): a large buffer touched for the first time then costs a few page
// faults instead of one per 4 KiB. Only a hint: nothing changes where it is not offered. Call it
// before the memory is first touched.
void preferLargePages(void* data, size_t size);

}  // namespace torva::platform
