// Where the image of a run comes from and where its changes go: the seam between the engine and
// the image file. Both command lines read the named file through the one opener and commit to it
// (or to the scripting interface's --output); the fuzz targets and tests keep the image in
// memory. The lock around a run that may change the image belongs here too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/bios_image.h"
#include "image/image_file.h"
#include "platform/image_lock.h"

namespace torva::engine {

// Whether the run now holds the image's lock.
struct LockResult {
  bool held = false;
  // Why it could not be taken; empty when the image is missing (the opener then says so).
  std::string reason;
  bool refused() const { return !held && !reason.empty(); }
};

enum class CommitOutcome {
  Unchanged,    // the run changed nothing: nothing written
  Committed,    // the bytes are in place of the target
  ReadOnly,     // the image can't be opened for writing; nothing written
  WriteFailed,  // a write of the run reached past the image; nothing written
  ImageShrank,  // the file shrank while the run had it open: its bytes are not the image's
  CantCreate,   // no fresh copy could be made in the target's directory
  CantReplace,  // the fresh copy could not be put in place
};

struct CommitResult {
  CommitOutcome outcome = CommitOutcome::Unchanged;
  std::string systemError;  // the system's reason for CantCreate and CantReplace
  bool failed() const {
    return outcome != CommitOutcome::Unchanged && outcome != CommitOutcome::Committed;
  }
};

class ImageStore {
 public:
  virtual ~ImageStore() = default;
  // Reads and lays out the image that the command line names.
  virtual image::OpenResult open(const std::string& imageName, image::BiosImage& image) = 0;
  // Called before open by a run that may change the image: makes sure no other run changes it
  // until this one has committed. `onWait` is called once when another run holds it.
  virtual LockResult lockForChange(const std::string& imageName,
                                   const std::function<void()>& onWait) {
    (void)imageName;
    (void)onWait;
    return {true, {}};
  }
  // Keeps the run's changes: in place of the image, or in the file `output` when given (written
  // even when the run changed nothing). The image is as it was on every failure.
  virtual CommitResult commit(image::BiosImage& image,
                              const std::optional<std::string>& output = std::nullopt) = 0;
};

// The image file itself: read once, and replaced by a fresh copy when the run changed it.
// A run that may change it holds the file's exclusive lock from before it is read until the
// store goes, after the commit; a second such run waits.
class FileStore final : public ImageStore {
 public:
  // `refuseWorkFileNames`: an image named like an always-written work file of the legacy line is
  // refused (the legacy line may overwrite it); the scripting interface writes none.
  explicit FileStore(bool refuseWorkFileNames = true) : refuseWorkFileNames_(refuseWorkFileNames) {}
  image::OpenResult open(const std::string& imageName, image::BiosImage& image) override;
  LockResult lockForChange(const std::string& imageName,
                           const std::function<void()>& onWait) override;
  CommitResult commit(image::BiosImage& image,
                      const std::optional<std::string>& output = std::nullopt) override;

 private:
  bool refuseWorkFileNames_;
  platform::ImageLock lock_;
};

// An image held in memory: `bytes` is the image the run opens, and after a commit the image as
// the run left it. Nothing is read or written as a file (the legacy line's work files aside).
class MemoryStore final : public ImageStore {
 public:
  explicit MemoryStore(std::vector<uint8_t> image) : bytes(std::move(image)) {}
  image::OpenResult open(const std::string& imageName, image::BiosImage& image) override;
  CommitResult commit(image::BiosImage& image,
                      const std::optional<std::string>& output = std::nullopt) override;

  std::vector<uint8_t> bytes;
};

}  // namespace torva::engine
