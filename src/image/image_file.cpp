#include "image/image_file.h"

#include <algorithm>

#include "image/image_layout.h"
#include "image/work_files.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_mapping.h"
#include "platform/memory.h"
#include "platform/work_file.h"

namespace torva::image {
namespace {

constexpr uint64_t MAX_IMAGE_SIZE = 0xFFFFFFFF;

}  // namespace

OpenResult readImageFile(const std::string& imageName, BiosImage& image, bool refuseWorkFileNames) {
  image.imageName = imageName;
  image.shownName = platform::printableText(imageName);
  OpenResult result;
  const auto fail = [&result](OpenProblem problem) {
    result.problem = problem;
    return result;
  };
  auto info = platform::fileInfo(imageName);
  if (!info) return fail(OpenProblem::Missing);
  if (!info->regular) return fail(OpenProblem::NotRegular);
  if (refuseWorkFileNames) {
    if (const char* workFile = clashingWorkFile(imageName)) {
      result.workFile = workFile;
      return fail(OpenProblem::WorkFileName);
    }
  }
  // A read-only image can still be listed; the commit refuses to change it.
  auto file = platform::File::open(imageName, platform::OpenMode::ReadWrite);
  image.readOnly = !file;
  if (!file) file = platform::File::open(imageName, platform::OpenMode::Read);
  if (!file) return fail(OpenProblem::Unreadable);
  const uint64_t size = file->size();
  result.size = size;
  if (size < TOP_AREA_SIZE) return fail(OpenProblem::TooSmall);
  if (size > MAX_IMAGE_SIZE) return fail(OpenProblem::TooLarge);
  // The file's pages mapped where the system can: no copy and no fresh memory, so that opening
  // costs next to nothing however large the image. Otherwise the bytes are read in.
  if (std::optional<platform::FileMapping> mapped =
          platform::FileMapping::map(*file, static_cast<size_t>(size))) {
    // A file that grew meanwhile is one that changed while it was read, as below.
    if (file->size() != size) {
      result.systemError = "its size changed";
      return fail(OpenProblem::ReadFailed);
    }
    file->close();
    image.targetPath = platform::resolvePath(imageName);
    result = adoptImageBytes(ImageBytes(std::move(*mapped)), image);
    // The file shrank while it was laid out: what was seen past its new end was not the file.
    if (result.opened() && image.bytes.lost()) {
      result.systemError = "its size changed";
      return fail(OpenProblem::ReadFailed);
    }
    return result;
  }
  // Large pages, where the system offers them, before the bytes are first touched: a large
  // image then costs a few page faults instead of one per 4 KiB.
  std::vector<uint8_t> content;
  content.reserve(static_cast<size_t>(size));
  platform::preferLargePages(content.data(), content.capacity());
  content.resize(static_cast<size_t>(size));
  if (file->read(content.data(), content.size()) != content.size() || file->readByte() != -1) {
    // The system's reason for a failed read; a file that changed size while it was read has none.
    result.systemError = file->failed() ? platform::lastSystemError() : "its size changed";
    return fail(OpenProblem::ReadFailed);
  }
  file->close();
  image.targetPath = platform::resolvePath(imageName);
  return adoptImageBytes(std::move(content), image);
}

OpenResult adoptImageBytes(ImageBytes bytes, BiosImage& image) {
  OpenResult result;
  result.size = bytes.size();
  if (bytes.size() < TOP_AREA_SIZE) {
    result.problem = OpenProblem::TooSmall;
  } else if (bytes.size() > MAX_IMAGE_SIZE) {
    result.problem = OpenProblem::TooLarge;
  } else {
    image.assign(std::move(bytes));
    if (!layOutImage(image)) result.problem = OpenProblem::NoComponents;
  }
  return result;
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
  // Flushed to the disk once, by replaceFileDurably, before it is renamed into place. Each part
  // written is sent on its way to the disk at once, so that the disk writes while the next part
  // is copied and the flush waits for little more than the last part.
  constexpr size_t PART = size_t{2} << 20;
  bool written = true;
  for (size_t at = 0; written && at < image.bytes.size(); at += PART) {
    const size_t n = std::min(PART, image.bytes.size() - at);
    written = out.write(image.bytes.data() + at, n) == n;
    if (written && n == PART) out.startWriting(at, n);
  }
  written = out.close() && written;
  if (!written) return CommitOutcome::CantCreate;
  // Checked after the copy is written, so that a file cut short during the copy is caught too:
  // the zeros read in place of its lost pages never replace the image.
  if (image.bytes.lost()) return CommitOutcome::ImageShrank;
  if (!platform::replaceFileDurably(fresh->path(), targetPath)) return CommitOutcome::CantReplace;
  fresh->keep();
  section.committed();
  return CommitOutcome::Committed;
}

}  // namespace torva::image
