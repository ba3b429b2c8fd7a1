/*
 * Reads a file whole or not at all: the size is checked against the limit before the buffer is
 * allocated.
 */
#include "platform/small_file.h"

#include "platform/file.h"

namespace torva::platform {

SmallFile readSmallFile(const std::string& path, uint64_t limit) {
  SmallFile result;
  std::string reason;
  std::optional<File> file = File::openRegular(path, reason);
  if (!file) {
    result.problem = reason;
    return result;
  }
  const uint64_t size = file->size();
  if (size > limit) {
    result.problem = path + " is larger than " + std::to_string(limit) + " bytes";
    return result;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  // A file that shrank since its size was taken reads short and is refused, not returned with
  // trailing zero bytes.
  if (file->read(bytes.data(), bytes.size()) != bytes.size() || file->failed()) {
    result.problem = path + " can't be read: " + lastSystemError();
    return result;
  }
  result.content = std::move(bytes);
  return result;
}

}  // namespace torva::platform
