/*
 * Connects a run's image to its storage, either a file or a byte vector. FileStore takes the lock
 * before the image is read and keeps it as a member, so the lock outlasts the commit. Both commits
 * look at the flags the run left in the BiosImage before they write, and an image with a refused
 * write is turned away.
 */
#include "engine/image_store.h"

#include <optional>
#include <utility>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/image_lock.h"

namespace torva::engine {

image::OpenResult FileStore::open(const std::string& imageName, image::BiosImage& image) {
  return image::readImageFile(imageName, image, refuseWorkFileNames_);
}

LockResult FileStore::lockForChange(const std::string& imageName,
                                    const std::function<void()>& onWait) {
  LockResult result;
  std::optional<platform::ImageLock> lock =
      platform::ImageLock::acquire(imageName, onWait, result.reason);
  if (lock) {
    // Moved into the store because a lock left in the local would end with this call, before the
    // image is even read.
    lock_ = std::move(*lock);
    result.held = true;
  }
  return result;
}

CommitResult FileStore::commit(image::BiosImage& image, const std::optional<std::string>& output) {
  CommitResult result;
  // With an output file, neither an unchanged nor a read-only image stops the commit, since the
  // image itself is not the target.
  if (!output && !image.imageWritten) return result;
  if (!output && image.readOnly) {
    result.outcome = CommitOutcome::ReadOnly;
    return result;
  }
  if (image.writeFailed) {
    result.outcome = CommitOutcome::WriteFailed;
    return result;
  }
  const std::string target = output ? platform::resolvePath(*output) : image.targetPath;
  switch (image::commitImage(image, target)) {
    case image::CommitOutcome::Committed:
      result.outcome = CommitOutcome::Committed;
      return result;
    case image::CommitOutcome::CantCreate:
      result.outcome = CommitOutcome::CantCreate;
      break;
    case image::CommitOutcome::CantReplace:
      result.outcome = CommitOutcome::CantReplace;
      break;
    // Returns at once, unlike the two cases above, which break out to pick up the system's reason.
    case image::CommitOutcome::ImageShrank:
      result.outcome = CommitOutcome::ImageShrank;
      return result;
  }
  result.systemError = platform::lastSystemError();
  return result;
}

image::OpenResult MemoryStore::open(const std::string& imageName, image::BiosImage& image) {
  image.imageName = imageName;
  image.shownName = platform::printableText(imageName);
  return image::adoptImageBytes(bytes, image);
}

// The output name is ignored, and an unchanged run leaves `bytes` alone.
CommitResult MemoryStore::commit(image::BiosImage& image, const std::optional<std::string>&) {
  CommitResult result;
  if (!image.imageWritten) return result;
  if (image.writeFailed) {
    result.outcome = CommitOutcome::WriteFailed;
    return result;
  }
  bytes = image.bytes.toVector();
  result.outcome = CommitOutcome::Committed;
  return result;
}

}  // namespace torva::engine
