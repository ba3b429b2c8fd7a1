#include "platform/file_mapping.h"

namespace torva::platform {

// The image is read into memory on Windows: a mapped file there cannot be shrunk, but it stays
// locked against the commit's rename for as long as it is mapped.
FileMapping::~FileMapping() = default;
FileMapping::FileMapping(FileMapping&& other) noexcept = default;
FileMapping& FileMapping::operator=(FileMapping&& other) noexcept = default;
std::optional<FileMapping> FileMapping::map(const File&, size_t) { return std::nullopt; }
std::optional<FileMapping> FileMapping::again() const { return std::nullopt; }
bool FileMapping::lost() const { return false; }
void FileMapping::release() {}

}  // namespace torva::platform
