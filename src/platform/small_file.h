// Reading a whole small file the tool consults but never changes (a system database, a
// manifest).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace torva::platform {

struct SmallFile {
  std::optional<std::string> content;  // the file's bytes, when it could be read whole
  std::string problem;                 // why not; empty for a file that does not exist
};

// Reads the regular file `path` when it holds at most `limit` bytes. A FIFO or device of that
// name is refused without being opened for good.
SmallFile readSmallFile(const std::string& path, uint64_t limit);

}  // namespace torva::platform
