// A file's bytes mapped into memory instead of read: the pages are the system's cache of the
// file, so opening a large file costs neither a copy nor fresh memory. The mapping is private:
// writes to it stay in this process and never reach the file.
//
// Another program may shrink the file while it is mapped, and touching a page past its new end
// would end the process with SIGBUS. A handler puts zero-filled memory in place of the lost
// pages instead, the touch goes on there, and the mapping is marked lost: its owner then treats
// the bytes as unreadable rather than as the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace torva::platform {

class File;

class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping();
  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // Maps the first `size` bytes (at least 1) of `file`, readable and privately writable. nullopt
  // where that cannot be done: a system without it, a file that cannot be mapped, too many
  // mappings at once, or a read fault of the tests' builds armed for the file (which must then
  // fail its reads as before).
  static std::optional<FileMapping> map(const File& file, size_t size);

  // A second mapping of the same file, as the file is now: for a copy that is to be written
  // while this one is kept, at the cost of only the pages written. nullopt where it cannot be
  // made.
  std::optional<FileMapping> again() const;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // True once a page of the mapping lay past the end of the file when it was touched: the
  // bytes from there on read as zeros and are not the file's.
  bool lost() const;

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  int slot_ = -1;        // the mapping's place in the handler's table
  int descriptor_ = -1;  // the file, kept open for again()
  void release();
  // Maps `descriptor` (which the mapping then owns) and takes a slot of the handler's table.
  static std::optional<FileMapping> mapped(int descriptor, size_t size);
};

}  // namespace torva::platform
