// How many processors this process may run on.
#pragma once

namespace torva::platform {

// The processors the process is allowed to run on (its affinity mask where the system has one),
// at least 1. The machine may have more: a run pinned to two of them gets 2.
unsigned usableProcessors();

}  // namespace torva::platform
