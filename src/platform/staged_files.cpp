#include "platform/staged_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <utility>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/work_file.h"

namespace torva::platform {
namespace {

constexpr const char* FRESH_PREFIX = ".torva-";

}  // namespace

std::optional<std::string> StagedFiles::makeDirectory(const std::string& path) {
  const std::string shown = printableText(path);
  const PathKind kind = targetKind(path);
  if (kind == PathKind::Directory) return std::nullopt;
  if (kind != PathKind::Missing)
    return shown + " is " + describePathKind(kind) + ", not a directory";
  TempFileGuard made(path);
  if (!made.registered()) return "too many files at once to make " + shown;
  if (!platform::makeDirectory(path)) {
    const std::string reason = lastSystemError();
    made.keep();
    return "the directory " + shown + " can't be made: " + reason;
  }
  directories_.push_back(std::move(made));
  return std::nullopt;
}

std::optional<std::string> StagedFiles::stage(const std::string& target,
                                              std::span<const uint8_t> bytes, Target kind) {
  const std::string shown = printableText(target);
  Entry entry{target, kind, std::nullopt, {}};
  if (kind == Target::Own) {
    if (std::optional<std::string> refusal = ownFileRefusal(target)) return refusal;
  } else {
    const AnswerTarget where = answerTarget(target);
    if (where.place == AnswerPlace::Refused) return where.reason;
    if (where.place == AnswerPlace::WrittenInto) {
      // A device or FIFO has no entry to replace: its data goes into it once the rest is done.
      entry.deviceBytes.assign(bytes.begin(), bytes.end());
      entries_.push_back(std::move(entry));
      return std::nullopt;
    }
    entry.target = where.path;  // a link's own target is replaced, not the link
  }
  File file;
  std::optional<TempFileGuard> fresh =
      createFreshWorkFile(directoryOf(entry.target), FRESH_PREFIX, &file);
  if (!fresh) return shown + " can't be created: " + lastSystemError();
  if (!fresh->registered()) return "too many files at once to write " + shown;
  const bool written = file.write(bytes.data(), bytes.size()) == bytes.size() && file.flush();
  if (!written || !file.close()) return shown + " can't be written: " + lastSystemError();
#ifndef _WIN32
  // A file that is replaced keeps its permissions.
  if (auto info = fileInfo(entry.target); info && info->regular) {
    (void)::chmod(fresh->path().c_str(), info->mode);
  }
#endif
  entry.fresh = std::move(fresh);
  entries_.push_back(std::move(entry));
  return std::nullopt;
}

StagedFiles::Placed StagedFiles::putInPlace() {
  Placed placed;
  for (Entry& entry : entries_) {
    const std::string shown = printableText(entry.target);
    if (!entry.fresh) {
      if (std::optional<std::string> failed = writeAnswer(entry.target, entry.deviceBytes)) {
        placed.failure = failed;
        break;
      }
      placed.inPlace.push_back(entry.target);
      continue;
    }
    // The name may have changed kind since it was staged; rename never follows a link, but a
    // FIFO or device of the name would be replaced without a word.
    const PathKind now = pathKind(entry.target);
    if (now != PathKind::Missing && now != PathKind::Regular) {
      placed.failure = shown + " is " + describePathKind(now) + ", not a regular file";
      break;
    }
    faultPoint("rename-staged");
    if (!renameFile(entry.fresh->path(), entry.target)) {
      placed.failure = shown + " can't be put in place: " + lastSystemError();
      break;
    }
    entry.fresh->keep();
    placed.inPlace.push_back(entry.target);
  }
  // The directories stay once anything went into them; the files not placed go with entries_.
  if (!placed.inPlace.empty() || !placed.failure) {
    for (TempFileGuard& directory : directories_) directory.keep();
  }
  entries_.clear();
  return placed;
}

}  // namespace torva::platform
