// Where the image of a run comes from and where its changes go: the seam between the run and
// the image file. The legacy command line reads the named file and commits to it; a front end
// may commit elsewhere or not at all, and the fuzz targets and tests keep the image in memory.
// A lock around the run and a critical section around the commit belong here too.
#pragma once

#include <string>
#include <vector>

#include "image/bios_image.h"
#include "image/image_file.h"
#include "platform/image_lock.h"

namespace torva::platform {
class Console;
}

namespace torva::driver {

class ImageStore {
 public:
  virtual ~ImageStore() = default;
  // Reads and lays out the image that the command line names, printing any failure.
  virtual image::OpenOutcome open(const std::string& imageName, platform::Console& console,
                                  image::BiosImage& image) = 0;
  // Called before open by a run that may change the image: makes sure no other run changes it
  // until this one has committed. False (with a message) when that cannot be made sure.
  virtual bool lockForChange(const std::string& imageName, platform::Console& console) {
    (void)imageName;
    (void)console;
    return true;
  }
  // Keeps the run's changes when there are any; false (with a message) when they could not be
  // kept, the image then being as it was.
  virtual bool commit(image::BiosImage& image, platform::Console& console) = 0;
};

// The image file itself: read once, and replaced by a fresh copy when the run changed it.
// A run that may change it holds the file's exclusive lock from before it is read until the
// store goes, after the commit; a second such run waits, saying so.
class FileStore final : public ImageStore {
 public:
  image::OpenOutcome open(const std::string& imageName, platform::Console& console,
                          image::BiosImage& image) override;
  bool lockForChange(const std::string& imageName, platform::Console& console) override;
  bool commit(image::BiosImage& image, platform::Console& console) override;

 private:
  platform::ImageLock lock_;
};

// An image held in memory: `bytes` is the image the run opens, and after a commit the image as
// the run left it. Nothing is read or written as a file (work files aside).
class MemoryStore final : public ImageStore {
 public:
  explicit MemoryStore(std::vector<uint8_t> image) : bytes(std::move(image)) {}
  image::OpenOutcome open(const std::string& imageName, platform::Console& console,
                          image::BiosImage& image) override;
  bool commit(image::BiosImage& image, platform::Console& console) override;

  std::vector<uint8_t> bytes;
};

}  // namespace torva::driver
