// The BIOS image of one run: its regions, located once by openImage, and access to its bytes.
//
// The run works on a copy of the image in the image's directory; finishing puts the copy in place
// durably (or removes it when nothing changed), so a run that fails, is killed or only lists leaves
// the original byte for byte as it was. Every read sees the writes made earlier in the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cleanup.h"
#include "platform/file.h"

namespace torva::image {

inline constexpr uint32_t WORK_BUFFER_SIZE = 0x10000;

struct BiosImage {
  std::string imageName;
  uint32_t imageSize = 0;
  uint32_t topBase = 0;  // imageSize - 0x20000
  bool isLargeImage = false;
  bool signatureFound = false;
  uint32_t signatureWindow = 0;
  uint32_t signatureOffset = 0;
  bool bankedBootBlock = false;
  bool checksumPageKnown = false;
  uint32_t checksumPage = 0;
  uint32_t areaStart = 0;
  uint32_t chainStart = 0;
  uint32_t areaLimit = 0;
  uint32_t systemBiosOffset = 0;
  // Set by every write to the image (appending, removing, the boot-block VGA room).
  bool imageWritten = false;
  // Set when a write failed or was refused; finishing then leaves the original as it was.
  bool writeFailed = false;

  std::vector<uint8_t> workBuffer = std::vector<uint8_t>(WORK_BUFFER_SIZE);

  // The file the working copy replaces at the end: the image, symbolic links resolved.
  std::string targetPath;
  // The image can be read but not written (file mode, read-only file system): it can be listed,
  // and a run that would change it is refused at the end with the image as it was.
  bool readOnly = false;
  // The working copy and the guard that removes it unless finishing puts it in place.
  platform::File file;
  platform::TempFileGuard workCopy;

  // Reads up to n bytes at offset; returns the count read (short past the end of the file).
  size_t readAt(uint32_t offset, void* buffer, size_t n);
  // Writes n bytes at offset. Refuses (returns false, writes nothing) when the bytes would reach
  // past the end of the file: the image never grows. Sets imageWritten; a failed or refused
  // write also sets writeFailed.
  bool writeAt(uint32_t offset, const void* buffer, size_t n);
  // Copies [from, from + length) of the image, clipped to the end of the file, into the file at
  // `path` (created or emptied). Returns the count copied; nullopt when that file cannot be
  // created or written, or the image cannot be read.
  std::optional<uint64_t> copyToFile(uint64_t from, uint64_t length, const std::string& path);
  // Little-endian fields; 0 for bytes past the end of the file.
  uint8_t byteAt(uint32_t offset);
  uint16_t wordAt(uint32_t offset);
  uint32_t dwordAt(uint32_t offset);
};

}  // namespace torva::image
