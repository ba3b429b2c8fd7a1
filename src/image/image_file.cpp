#include "image/image_file.h"

#include "image/image_layout.h"
#include "image/work_files.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/work_file.h"

namespace torva::image {
namespace {

constexpr uint64_t MAX_IMAGE_SIZE = 0xFFFFFFFF;

}  // namespace

OpenOutcome openImage(const std::string& imageName, platform::Console& console, BiosImage& image) {
  image.imageName = imageName;
  image.shownName = platform::printableText(imageName);
  const char* shown = image.shownName.c_str();
  auto info = platform::fileInfo(imageName);
  if (!info) {
    console.printf("%s file not found", shown);
    return OpenOutcome::NotFound;
  }
  if (!info->regular) {
    console.printf("%s is not a regular file; a BIOS image must be one.\n", shown);
    return OpenOutcome::Failed;
  }
  if (const char* workFile = clashingWorkFile(imageName)) {
    console.printf(
        "%s is the work file %s of this tool, which a run may overwrite; rename the "
        "image first.\n",
        shown, workFile);
    return OpenOutcome::Failed;
  }
  // A read-only image can still be listed; finishing refuses to change it.
  auto file = platform::File::open(imageName, platform::OpenMode::ReadWrite);
  image.readOnly = !file;
  if (!file) file = platform::File::open(imageName, platform::OpenMode::Read);
  if (!file) {
    // It exists, so it cannot be read by this user: "not found" and a status of 0 would hide
    // that nothing was done.
    console.printf("%s can't be opened for reading; the image was not changed.\n", shown);
    return OpenOutcome::Failed;
  }
  const uint64_t size = file->size();
  if (size < TOP_AREA_SIZE) {
    console.printf("%s is too small for a BIOS image: %llu bytes, at least 128 KB needed.\n", shown,
                   static_cast<unsigned long long>(size));
    return OpenOutcome::Failed;
  }
  if (size > MAX_IMAGE_SIZE) {
    console.printf("%s is too large for a BIOS image: %llu bytes, at most 4 GB - 1 allowed.\n",
                   shown, static_cast<unsigned long long>(size));
    return OpenOutcome::Failed;
  }
  std::vector<uint8_t> content;
  content.reserve(static_cast<size_t>(size));
  platform::preferLargePages(content.data(), content.capacity());
  content.resize(static_cast<size_t>(size));
  if (file->read(content.data(), content.size()) != content.size() || file->readByte() != -1) {
    console.printf("%s can't be read; the image was not changed.\n", shown);
    return OpenOutcome::Failed;
  }
  file->close();
  image.assign(std::move(content));
  image.targetPath = platform::resolvePath(imageName);

  if (!layOutImage(image)) {
    console.printf("%s holds no compressed component: no \"-LH\" method found up to its end.\n",
                   shown);
    return OpenOutcome::Failed;
  }
  return OpenOutcome::Opened;
}

const char* clashingWorkFile(const std::string& path) {
  for (const char* name : ALWAYS_WRITTEN_WORK_FILES) {
    if (platform::sameFile(name, path)) return name;
  }
  return nullptr;
}

bool writeWorkFile(const std::string& path, std::span<const uint8_t> bytes, std::string* reason) {
  std::string why;
  std::optional<platform::TempFileGuard> placed = platform::writeWorkFile(path, bytes, why);
  if (!placed) {
    if (reason != nullptr) *reason = why;
    return false;
  }
  placed->keep();
  return true;
}

CommitOutcome commitImage(const BiosImage& image, const std::string& targetPath) {
  // One critical section from the fresh copy to the synced directory: a signal in it waits, and
  // then either the run reports the committed image or, when the commit failed, the signal ends
  // the run with the image as it was and the copy removed.
  platform::CommitSection section;
  // The fresh file lies beside the target, so that putting it in place is one rename. It is
  // registered for clean-up before it is created.
  platform::File out;
  std::optional<platform::TempFileGuard> fresh =
      platform::createFreshWorkFile(platform::directoryOf(targetPath), ".torva-", &out);
  if (!fresh) return CommitOutcome::CantCreate;
  bool written = out.write(image.bytes.data(), image.bytes.size()) == image.bytes.size();
  written = out.sync() && written;
  written = out.close() && written;
  if (!written) return CommitOutcome::CantCreate;
  if (!platform::replaceFileDurably(fresh->path(), targetPath)) return CommitOutcome::CantReplace;
  fresh->keep();
  section.committed();
  return CommitOutcome::Committed;
}

}  // namespace torva::image
