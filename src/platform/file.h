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
  // Creates `path`, reading and writing, only when no file of that name exists; a symbolic link
  // of that name is not followed. nullopt when the name is taken or creation fails.
  static std::optional<File> createExclusive(const std::string& path);
  // Opens an existing regular file for reading without ever blocking on the open (a FIFO or a
  // device of that name is refused, not opened for good). nullopt with `reason` set otherwise;
  // a missing file gives nullopt with an empty reason, for the caller's own message.
  static std::optional<File> openRegular(const std::string& path, std::string& reason);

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
  // Flushes and has the system start writing [offset, offset + length) to the disk without
  // waiting for it, so that a later sync() waits less; only a hint (nothing where the system has
  // no such call).
  void startWriting(uint64_t offset, uint64_t length);
  // Closes; false when buffered data could not be written.
  bool close();
  // True once a read or write on this file failed (not merely ended); lastSystemError() right
  // after the failing call says why.
  bool failed() const;

 private:
  friend class FileMapping;  // maps the open file, and leaves it to the reads when faults are armed
  explicit File(std::FILE* stream) : stream_(stream) {}
  // The file opened under `path`, with the read fault of the tests' builds armed for it.
  static File opened(std::FILE* stream, const std::string& path);
  std::FILE* stream_ = nullptr;
  // Reads still to fail with an I/O error: the tests' faults "read-first" (1) and "read" (all).
  uint64_t readFaults_ = 0;
  bool readFailed_ = false;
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

// What a name in the file system is.
enum class PathKind {
  Missing,
  Regular,
  SymbolicLink,
  Directory,
  CharacterDevice,
  BlockDevice,
  Fifo,
  Socket,
  Other,
};

// The kind of the name itself: a symbolic link is reported as one, not followed.
PathKind pathKind(const std::string& path);
// The kind of what the name leads to, symbolic links followed; Missing for a link to nothing.
PathKind targetKind(const std::string& path);
// "a directory", "a FIFO", ...: the kind as a message names it.
const char* describePathKind(PathKind kind);
// Why `path` is no input the tool can read (a FIFO, a device, a directory), without opening it:
// "NAME is a FIFO, not a regular file". nullopt for a regular file and for a missing one.
std::optional<std::string> operandRefusal(const std::string& path);
// The text of the last system error (errno; on Windows the system's last error), for messages.
std::string lastSystemError();

// Follows symbolic links; nullopt when the path names nothing.
std::optional<FileInfo> fileInfo(const std::string& path);
bool fileExists(const std::string& path);
// True when both paths name the same existing file (links followed).
bool sameFile(const std::string& a, const std::string& b);
// Replaces `to` when it exists, on every system. On Windows a target that another process holds
// open for a moment is tried again for up to about two seconds.
bool renameFile(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);
// Makes the directory `path` (its parent must exist); true when it exists as a directory after.
bool makeDirectory(const std::string& path);
// The directory part of a path ("." for a plain name; on Windows "C:" for "C:name" and "C:\"
// for "C:\name").
std::string directoryOf(const std::string& path);
// The path with symbolic links resolved; the path itself when it cannot be resolved.
std::string resolvePath(const std::string& path);
// A name in `directory` that no file bears, starting with `prefix`; the file is created empty
// (so that no one else takes the name) and must be removed or renamed by the caller. A signal
// between its creation and the caller's registration would leave it behind: new code uses
// createFreshWorkFile (platform/cleanup.h), which registers the name first.
std::optional<std::string> createFreshFile(const std::string& directory, const std::string& prefix);
// The directory for temporary files: TMPDIR when set, else /tmp (on Windows the system's
// temporary directory: TMP or TEMP).
std::string temporaryDirectory();
// Puts `replacement` in place of `target` durably: fsyncs the replacement, gives it the mode
// (and owner, where permitted) of `target`, renames it over `target` and fsyncs the directory.
// On Windows: flushes the replacement, gives it the attributes of `target` and moves it over
// `target` with the move written through to the disk, tried again for a short, bounded time while
// another process (a scanner, an indexer) holds `target` open.
// Hold a CommitSection around it (and call committed() once it returned true), so that a signal
// cannot end the run between the rename and its report.
bool replaceFileDurably(const std::string& replacement, const std::string& target);

}  // namespace torva::platform
