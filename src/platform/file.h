// Files: binary, no text translation. Files the tool creates get read and write permission.
// One implementation per system (file_posix.cpp, file_windows.cpp); paths are narrow strings, on
// Windows in the ANSI code page, with drive letters and either slash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace torva::platform {

enum class OpenMode {
  Read,       // existing file, reading
  ReadWrite,  // existing file, reading and writing
  Create,     // created or truncated, reading and writing
};

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static std::optional<File> open(const std::string& path, OpenMode mode);

  bool isOpen() const { return stream_ != nullptr; }
  // Reads up to n bytes; returns the count read (short at end of file or on error).
  size_t read(void* buffer, size_t n);
  // Writes n bytes; returns the count written.
  size_t write(const void* buffer, size_t n);
  // One byte, or -1 at end of file.
  int readByte();
  bool writeByte(uint8_t byte);
  bool seek(uint64_t offset);
  uint64_t tell();
  uint64_t size();
  bool flush();
  // Flushes and asks the system to put the data on the disk.
  bool sync();
  // Closes; false when buffered data could not be written.
  bool close();
  // True once a read or write on this file failed (not merely ended).
  bool failed() const;

 private:
  explicit File(std::FILE* stream) : stream_(stream) {}
  std::FILE* stream_ = nullptr;
};

struct FileInfo {
  bool regular = false;
  bool directory = false;
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t mode = 0;  // permission bits
  uint32_t owner = 0;
  uint32_t group = 0;
};

// Follows symbolic links; nullopt when the path names nothing.
std::optional<FileInfo> fileInfo(const std::string& path);
bool fileExists(const std::string& path);
// True when both paths name the same existing file (links followed).
bool sameFile(const std::string& a, const std::string& b);
// Replaces `to` when it exists, on every system.
bool renameFile(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);
// The directory part of a path ("." for a plain name; on Windows "C:" for "C:name" and "C:\"
// for "C:\name").
std::string directoryOf(const std::string& path);
// The path with symbolic links resolved; the path itself when it cannot be resolved.
std::string resolvePath(const std::string& path);
// A name in `directory` that no file bears, starting with `prefix`; the file is created empty
// (so that no one else takes the name) and must be removed or renamed by the caller.
std::optional<std::string> createFreshFile(const std::string& directory, const std::string& prefix);
// The directory for temporary files: TMPDIR when set, else /tmp (on Windows the system's
// temporary directory: TMP or TEMP).
std::string temporaryDirectory();
// Puts `replacement` in place of `target` durably: fsyncs the replacement, gives it the mode
// (and owner, where permitted) of `target`, renames it over `target` and fsyncs the directory.
// On Windows: flushes the replacement, gives it the attributes of `target` and moves it over
// `target` with the move written through to the disk.
bool replaceFileDurably(const std::string& replacement, const std::string& target);

}  // namespace torva::platform
