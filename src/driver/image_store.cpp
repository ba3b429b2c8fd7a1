/*
 * Supplies a run's image from a file or from memory and takes its changes back. FileStore hands
 * reading and committing on to openImage and commitChanges and itself keeps just the lock, while
 * MemoryStore checks, lays out and replaces its own bytes. A run that may change the image calls
 * lockForChange, then open, then commit on one store.
 */
#include "driver/image_store.h"

#include <optional>
#include <utility>

#include "driver/finishing.h"
#include "image/image_layout.h"
#include "platform/console.h"
#include "platform/image_lock.h"

namespace torva::driver {

image::OpenOutcome FileStore::open(const std::string& imageName, platform::Console& console,
                                   image::BiosImage& image) {
  return image::openImage(imageName, console, image);
}

bool FileStore::lockForChange(const std::string& imageName, platform::Console& console) {
  std::string reason;
  std::optional<platform::ImageLock> lock = platform::ImageLock::acquire(
      imageName,
      [&] {
        console.printf("%s is being changed by another run; waiting for it to finish.\n",
                       platform::printableText(imageName).c_str());
        // Flushed at once, since the run may then stand still for as long as the other one holds
        // the lock.
        console.flush();
      },
      reason);
  if (lock) {
    // Moved into the member so that the lock outlives this call; as a local it would end on
    // return.
    lock_ = std::move(*lock);
    return true;
  }
  // A missing image is reported by open, as it always was.
  if (reason.empty()) return true;
  console.printf("%s; the image was not changed.\n", reason.c_str());
  return false;
}

bool FileStore::commit(image::BiosImage& image, platform::Console& console) {
  return commitChanges(image, console);
}

image::OpenOutcome MemoryStore::open(const std::string& imageName, platform::Console& console,
                                     image::BiosImage& image) {
  image.imageName = imageName;
  image.shownName = platform::printableText(imageName);
  if (bytes.size() < image::TOP_AREA_SIZE || bytes.size() > UINT32_MAX) {
    console.printf("%s is not the size of a BIOS image.\n", image.shownName.c_str());
    return image::OpenOutcome::Failed;
  }
  image.assign(bytes);
  if (!image::layOutImage(image)) {
    console.printf("%s holds no compressed component: no \"-LH\" method found up to its end.\n",
                   image.shownName.c_str());
    return image::OpenOutcome::Failed;
  }
  return image::OpenOutcome::Opened;
}

bool MemoryStore::commit(image::BiosImage& image, platform::Console& console) {
  if (!image.imageWritten) return true;
  if (image.writeFailed) {
    console.printf("Writing the changes of %s failed; the image was left as it was.\n",
                   image.shownName.c_str());
    return false;
  }
  // `bytes` is replaced only here, after both early returns, so a failed write leaves the store's
  // image alone.
  bytes = image.bytes;
  return true;
}

}  // namespace torva::driver
