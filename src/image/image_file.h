// The image file at the edges of a run: reading it once into a BiosImage, and the commit that
// puts the changed bytes in place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/bios_image.h"

namespace torva::image {

// Why an image could not be opened: the one set of checks of every front end, as data.
enum class OpenProblem {
  None,
  Missing,       // no such file
  NotRegular,    // a directory, device, FIFO, ...
  WorkFileName,  // the image is a work file the legacy line writes (workFile names it)
  Unreadable,    // it cannot be opened for reading
  TooSmall,      // less than TOP_AREA_SIZE bytes (size)
  TooLarge,      // more than 4 GB - 1 (size)
  ReadFailed,    // reading it failed or it changed while it was read
  NoComponents,  // no "-LH" method up to its end
};

struct OpenResult {
  OpenProblem problem = OpenProblem::None;
  uint64_t size = 0;
  const char* workFile = nullptr;
  std::string systemError;  // why reading failed (ReadFailed)
  bool opened() const { return problem == OpenProblem::None; }
};

// Reads the image at `imageName` into `image` and lays it out, or says why it cannot: refuses
// anything but a regular file (and, with `refuseWorkFileNames`, an image that an always-written
// work file of the legacy line would overwrite). Notes the file a commit replaces (links resolved)
// and whether it can be written. The file itself is left untouched; nothing is printed.
OpenResult readImageFile(const std::string& imageName, BiosImage& image, bool refuseWorkFileNames);

// The size and layout checks of an image's bytes, wherever they come from (TooSmall, TooLarge,
// NoComponents); the bytes become the image's.
OpenResult adoptImageBytes(ImageBytes bytes, BiosImage& image);

// The always-written work file that names the same file as `path`, or null.
const char* clashingWorkFile(const std::string& path);

// Writes `bytes` as the work file `path`: how a part of the image becomes a work file. The bytes
// go to a fresh file renamed to `path`, which is never opened itself (platform/work_file.h); the
// caller owns the file's clean-up. False when it cannot be made, written or put in place (a name
// that is no regular file is refused), with `reason`, when given, saying why.
bool writeWorkFile(const std::string& path, std::span<const uint8_t> bytes,
                   std::string* reason = nullptr);

enum class CommitOutcome {
  Committed,    // the bytes are in place of `targetPath`, durably
  CantCreate,   // no fresh file could be made, or written, in the target's directory
  CantReplace,  // the fresh file could not be put in place
  ImageShrank,  // the mapped file shrank before or while it was copied: nothing put in place
};

// Writes the image's bytes to a fresh file beside `targetPath`, flushes it to the disk, gives it
// the target's mode (and owner, where permitted), renames it over the target and flushes the
// directory. On any failure the fresh file is removed and the target is as it was. A kill at any
// moment leaves either the old file or the new one.
CommitOutcome commitImage(const BiosImage& image, const std::string& targetPath);

}  // namespace torva::image
