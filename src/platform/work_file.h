// Work files: the files the tool leaves or uses beside the image under fixed names
// ("FILE_BUF.BIN", "original.tmp", ...), and the files it writes for an answer given at a prompt.
//
// Such a name may sit in a directory others can write to, so it is never opened for writing: the
// data goes to a new file made exclusively under a fresh name in the same directory, which is
// then renamed to the name. A name that exists as something other than a regular file (a symbolic
// link, a directory, a device, a FIFO) is refused rather than replaced or written through.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/cleanup.h"
#include "platform/file.h"

namespace torva::platform {

// Why the work-file name `path` cannot be used: it exists and is not a regular file (links are
// not followed). "Work file NAME is a symbolic link, not a regular file; remove it and run
// again." nullopt when it is missing or a regular file.
std::optional<std::string> workFileRefusal(const std::string& path);

// Why the tool cannot make its own file `path` (a file it names itself, such as the files of an
// extract-all directory): the name exists as something other than a regular file (links are
// not followed). "NAME is a FIFO, not a regular file; the tool writes its own files only as
// regular files." nullopt when it is missing or a regular file.
std::optional<std::string> ownFileRefusal(const std::string& path);

class WorkFile {
 public:
  // A new empty file beside `target` (in its directory) under a fresh name, registered for
  // clean-up before it is created. nullopt with `reason` set when `target` is refused (see
  // workFileRefusal) or the file cannot be made.
  static std::optional<WorkFile> create(const std::string& target, std::string& reason);

  WorkFile(WorkFile&&) noexcept = default;
  WorkFile& operator=(WorkFile&&) noexcept = default;

  // The new file, open for reading and writing.
  File& file() { return file_; }
  // Where the file is until it is put in place.
  const std::string& path() const { return fresh_.path(); }
  const std::string& target() const { return target_; }

  // Closes the file (a failed write shows here) and renames it to the target, which must still
  // be missing or a regular file. The result has the target registered for clean-up (registered
  // before the rename): keep() it for a file that is to stay after the run. nullopt with `reason`
  // set on failure; the fresh file is then removed and the target is left as it was.
  std::optional<TempFileGuard> putInPlace(std::string& reason);

 private:
  WorkFile(std::string target, TempFileGuard fresh, File file)
      : target_(std::move(target)), fresh_(std::move(fresh)), file_(std::move(file)) {}

  std::string target_;
  TempFileGuard fresh_;
  File file_;
};

// Writes `bytes` to the work file `target` as above: a fresh file, then the rename. The placed
// file's registration for clean-up; nullopt with `reason` set when anything failed (a full disk,
// a refused name), in which case nothing was left behind.
std::optional<TempFileGuard> writeWorkFile(const std::string& target,
                                           std::span<const uint8_t> bytes, std::string& reason);

// Where the data of an extract goes when the user names a file at the prompt.
enum class AnswerPlace {
  Replaced,     // a regular file or a missing name: a fresh file is renamed over it
  WrittenInto,  // a character device or FIFO (/dev/null, /dev/stdout): the data is written to it
  Refused,      // anything else: a directory, a socket, a block device, a link to nothing
};

struct AnswerTarget {
  AnswerPlace place = AnswerPlace::Refused;
  // The file that is replaced or written: the answer with symbolic links followed.
  std::string path;
  // For Refused: "NAME is a directory; the data can't be written there."
  std::string reason;
};

// How an answer path would be written, looked at without opening it.
AnswerTarget answerTarget(const std::string& answer);

// Writes `bytes` to the answer path as answerTarget says. nullopt on success, else the reason
// (refused, or the write failed; a replaced file is then left as it was). A FIFO that no process
// reads within a few seconds is a failure, not a run that waits for good.
std::optional<std::string> writeAnswer(const std::string& answer, std::span<const uint8_t> bytes);

}  // namespace torva::platform
