// Files written as one unit with something else (an edit's extracted files with its image).
//
// Each file is first written whole under a fresh name beside its target, registered for clean-up:
// a failure or a signal before the files are put in place leaves none of them, nor a directory
// made for them. Once the caller has committed what they go with, putInPlace() renames them to
// their targets in the order they were staged (and writes the data of a device or FIFO named as
// a target into it), and says how far it came should a rename fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/cleanup.h"

namespace torva::platform {

class StagedFiles {
 public:
  enum class Target {
    Own,     // a name the tool chose itself: a link, FIFO, device or directory of it is refused
    Answer,  // a name the user gave: a regular file is replaced, a device or FIFO written into
  };

  StagedFiles() = default;
  StagedFiles(StagedFiles&&) noexcept = default;
  StagedFiles& operator=(StagedFiles&&) noexcept = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Makes the directory `path` when it does not exist (its parent must), to be removed again
  // unless the files are put in place. nullopt, or why it can't be made.
  std::optional<std::string> makeDirectory(const std::string& path);
  // Writes `bytes` under a fresh name beside `target`. nullopt, or why not (the target is
  // refused, or the data could not be written; nothing of it is left then).
  std::optional<std::string> stage(const std::string& target, std::span<const uint8_t> bytes,
                                   Target kind);

  struct Placed {
    std::vector<std::string> inPlace;    // the targets put in place, in order
    std::optional<std::string> failure;  // why the next one could not be; nullopt when all were
  };
  // Puts every staged file in place, in the order staged; stops at the first failure, leaving
  // the files after it unplaced (and removed).
  Placed putInPlace();

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string target;
    Target kind = Target::Own;
    std::optional<TempFileGuard> fresh;  // the staged file, unless it goes into a device
    std::vector<uint8_t> deviceBytes;    // for a device or FIFO named as an answer
  };
  // Declared first, so destroyed last: the directories after the files in them.
  std::vector<TempFileGuard> directories_;
  std::vector<Entry> entries_;
};

}  // namespace torva::platform
