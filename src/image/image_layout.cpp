#include "image/image_layout.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"

namespace torva::image {
namespace {

constexpr char SIGNATURE[] = "*BBSS*";
constexpr uint32_t SIGNATURE_LENGTH = 6;
constexpr uint32_t WINDOW_SIZE = 0x10000;
constexpr uint32_t LAST_SIGNATURE_OFFSET = 0xFFF9;
constexpr uint32_t FIRST_METHOD_OFFSET = 2;  // a header's method text starts 2 bytes in
constexpr uint32_t LAST_METHOD_OFFSET = 0xFFFC;
constexpr char VGA_MARKER[] = "BtBkVgaRom";
constexpr uint32_t VGA_MARKER_LENGTH = 10;
constexpr uint32_t BLOCK_SIZE = 16;
constexpr uint64_t MAX_IMAGE_SIZE = 0xFFFFFFFF;

// Header fields the layout reads: byte 0 the header length, bytes 7 to 10 the packed size,
// bytes 17 and 18 the type code.
constexpr uint32_t HEADER_PACKED_SIZE = 7;
constexpr uint32_t HEADER_TYPE_CODE = 17;

bool isMethodMark(const uint8_t* bytes) {
  return bytes[0] == '-' && (bytes[1] | 0x20) == 'l' && (bytes[2] | 0x20) == 'h';
}

// Where the further components begin after the system BIOS header at `start`: at least 64 KB on,
// or one byte past the end byte of a larger system BIOS; never past the end of the file.
uint32_t chainStartAfter(BiosImage& image, uint32_t start) {
  uint64_t span = uint64_t{image.byteAt(start)} + image.dwordAt(start + HEADER_PACKED_SIZE) + 4;
  uint64_t chainStart = start + std::max<uint64_t>(SYSTEM_BIOS_MIN_SPAN, span);
  return static_cast<uint32_t>(std::min<uint64_t>(chainStart, image.imageSize));
}

// The first "-LH" (any case) in the file, searched chunk by chunk; false at the end of the file.
bool scanForFirstHeader(BiosImage& image, uint32_t& areaStart) {
  std::vector<uint8_t>& buffer = image.workBuffer;
  if (buffer.size() < WINDOW_SIZE) buffer.resize(WINDOW_SIZE);
  for (uint64_t chunk = 0; chunk < image.imageSize; chunk += WINDOW_SIZE) {
    size_t got = image.readAt(static_cast<uint32_t>(chunk), buffer.data(), WINDOW_SIZE);
    for (uint32_t i = FIRST_METHOD_OFFSET; i <= LAST_METHOD_OFFSET && i + 3 <= got; ++i) {
      if (isMethodMark(&buffer[i])) {
        areaStart = static_cast<uint32_t>(chunk) + i - FIRST_METHOD_OFFSET;
        return true;
      }
    }
    if (got < WINDOW_SIZE) break;
  }
  return false;
}

bool findSignatureIn(const std::vector<uint8_t>& buffer, size_t got, uint32_t& offset) {
  for (uint32_t i = 0; i <= LAST_SIGNATURE_OFFSET && i + SIGNATURE_LENGTH <= got; ++i) {
    if (std::memcmp(&buffer[i], SIGNATURE, SIGNATURE_LENGTH) == 0) {
      offset = i;
      return true;
    }
  }
  return false;
}

void layOut(BiosImage& image) {
  image.topBase = image.imageSize - TOP_AREA_SIZE;
  image.isLargeImage = image.imageSize / 0x10000 > 4;

  BootRecord record = findBootRecord(image, image.workBuffer);
  image.signatureFound = record.found;
  image.signatureWindow = record.window;
  image.signatureOffset = record.offset;
  uint16_t pageWord = 0;
  uint16_t limitWord = 0;
  if (record.found) {
    pageWord = bootRecordWord(image, record, RECORD_CHECKSUM_PAGE_WORD);
    limitWord = bootRecordWord(image, record, RECORD_AREA_LIMIT_WORD);
  }
  uint32_t bank = pageWord & 0xF;
  image.bankedBootBlock = record.found && image.isLargeImage && bank != 0;

  image.checksumPageKnown = false;
  if (image.bankedBootBlock) {
    // The last 4 KB page of bank b; bank 15 is the last 64 KB of the file.
    int64_t page =
        int64_t{image.imageSize} - 0x10000 - int64_t{15 - bank} * 0x10000 + (pageWord & 0xF000);
    page |= 0xF000;
    if (page >= 0 && page + 0x1000 <= int64_t{image.imageSize}) {
      image.checksumPage = static_cast<uint32_t>(page);
      image.checksumPageKnown = true;
    }
  } else if (record.found) {
    image.checksumPage = record.window + (pageWord & 0xF000);
    image.checksumPageKnown = true;
  }
  image.areaLimit = record.found ? record.window + (limitWord & 0xF000) : DEFAULT_AREA_LIMIT;

  if (image.isLargeImage) {
    // Caller has checked that the scan finds a header.
    image.chainStart = chainStartAfter(image, image.areaStart);
  } else {
    image.areaStart = 0;
    if (image.wordAt(HEADER_TYPE_CODE) == SYSTEM_BIOS_TYPE) {
      image.chainStart = chainStartAfter(image, 0);
    } else {
      image.chainStart = 0;
      image.areaLimit = image.topBase;
    }
  }
  if (image.isLargeImage) {
    image.systemBiosOffset = image.areaStart;
  } else {
    image.systemBiosOffset = image.chainStart == 0 ? image.topBase : 0;
  }
}

// Copies `from` into the open file `to`; false on any short read or write.
bool copyInto(platform::File& from, platform::File& to, uint64_t size,
              std::vector<uint8_t>& buffer) {
  uint64_t done = 0;
  while (done < size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done));
    if (from.read(buffer.data(), want) != want) return false;
    if (to.write(buffer.data(), want) != want) return false;
    done += want;
  }
  return from.readByte() == -1 && to.flush();
}

}  // namespace

OpenOutcome openImage(const std::string& imageName, platform::Console& console, BiosImage& image) {
  image.imageName = imageName;
  auto info = platform::fileInfo(imageName);
  if (!info) {
    console.printf("%s file not found", imageName.c_str());
    return OpenOutcome::NotFound;
  }
  if (!info->regular) {
    console.printf("%s is not a regular file; a BIOS image must be one.\n", imageName.c_str());
    return OpenOutcome::Failed;
  }
  if (const char* workFile = clashingWorkFile(imageName)) {
    console.printf(
        "%s is the work file %s of this tool, which a run may overwrite; rename the "
        "image first.\n",
        imageName.c_str(), workFile);
    return OpenOutcome::Failed;
  }
  // A read-only image can still be listed; finishing refuses to change it.
  auto original = platform::File::open(imageName, platform::OpenMode::ReadWrite);
  if (!original) {
    original = platform::File::open(imageName, platform::OpenMode::Read);
    image.readOnly = true;
  }
  if (!original) {
    // It exists, so it cannot be read by this user: "not found" and a status of 0 would hide
    // that nothing was done.
    console.printf("%s can't be opened for reading; the image was not changed.\n",
                   imageName.c_str());
    return OpenOutcome::Failed;
  }
  uint64_t size = original->size();
  if (size < TOP_AREA_SIZE) {
    console.printf("%s is too small for a BIOS image: %llu bytes, at least 128 KB needed.\n",
                   imageName.c_str(), static_cast<unsigned long long>(size));
    return OpenOutcome::Failed;
  }
  if (size > MAX_IMAGE_SIZE) {
    console.printf("%s is too large for a BIOS image: %llu bytes, at most 4 GB - 1 allowed.\n",
                   imageName.c_str(), static_cast<unsigned long long>(size));
    return OpenOutcome::Failed;
  }

  image.targetPath = platform::resolvePath(imageName);
  // The copy of a writable image lies beside it, so that putting it in place is one rename; a
  // read-only image is never replaced, and its directory may be read-only too.
  std::string directory =
      image.readOnly ? platform::temporaryDirectory() : platform::directoryOf(image.targetPath);
  auto copyPath = platform::createFreshFile(directory, ".torva-");
  if (!copyPath) {
    console.printf("Can't make a working copy of %s in %s; the image was not changed.\n",
                   imageName.c_str(), directory.c_str());
    return OpenOutcome::Failed;
  }
  image.workCopy = platform::TempFileGuard(*copyPath);
  auto copy = platform::File::open(*copyPath, platform::OpenMode::ReadWrite);
  if (image.workBuffer.size() < WORK_BUFFER_SIZE) image.workBuffer.resize(WORK_BUFFER_SIZE);
  if (!copy || !copyInto(*original, *copy, size, image.workBuffer)) {
    console.printf("Can't make a working copy of %s in %s; the image was not changed.\n",
                   imageName.c_str(), directory.c_str());
    image.workCopy.remove();
    return OpenOutcome::Failed;
  }
  original->close();
  image.file = std::move(*copy);
  image.imageSize = static_cast<uint32_t>(size);

  if (!layOutImage(image)) {
    console.printf("%s holds no compressed component: no \"-LH\" method found up to its end.\n",
                   imageName.c_str());
    image.file.close();
    image.workCopy.remove();
    return OpenOutcome::Failed;
  }
  return OpenOutcome::Opened;
}

bool layOutImage(BiosImage& image) {
  if (image.imageSize / 0x10000 > 4 && !scanForFirstHeader(image, image.areaStart)) return false;
  layOut(image);
  return true;
}

const char* clashingWorkFile(const std::string& path) {
  for (const char* name : ALWAYS_WRITTEN_WORK_FILES) {
    if (platform::sameFile(name, path)) return name;
  }
  return nullptr;
}

BootRecord findBootRecord(BiosImage& image, std::vector<uint8_t>& buffer) {
  if (buffer.size() < WINDOW_SIZE) buffer.resize(WINDOW_SIZE);
  BootRecord record;
  for (uint32_t window = 0; window < 2; ++window) {
    uint32_t base = image.topBase + window * WINDOW_SIZE;
    size_t got = image.readAt(base, buffer.data(), WINDOW_SIZE);
    uint32_t offset = 0;
    if (findSignatureIn(buffer, got, offset)) {
      record.found = true;
      record.window = base;
      record.offset = offset;
      return record;
    }
  }
  return record;
}

uint16_t bootRecordWord(BiosImage& image, const BootRecord& record, uint32_t at) {
  uint64_t position = uint64_t{record.window} + record.offset + at;
  if (position + 2 > image.imageSize) return 0;
  return image.wordAt(static_cast<uint32_t>(position));
}

uint32_t findBootBlockVgaSlot(BiosImage& image, uint32_t topBase, BootVgaMode mode) {
  std::array<uint8_t, 4096> chunk{};
  uint32_t position = BOOT_VGA_ROOM_END;
  bool found = false;
  for (uint32_t base = 0; base <= BOOT_VGA_ROOM_END && !found; base += chunk.size()) {
    size_t got = image.readAt(topBase + base, chunk.data(), chunk.size());
    for (uint32_t block = 0; block + BLOCK_SIZE <= got && base + block <= BOOT_VGA_ROOM_END;
         block += BLOCK_SIZE) {
      if (std::memcmp(&chunk[block], VGA_MARKER, VGA_MARKER_LENGTH) == 0) {
        position = base + block + BLOCK_SIZE;
        found = true;
        break;
      }
    }
  }
  if (mode == BootVgaMode::Slot) return position;
  if (!found) return 0;
  uint8_t head[2] = {0, 0};
  if (image.readAt(topBase + position, head, 2) != 2) return 0;
  return head[0] == 0x55 && head[1] == 0xAA ? 1 : 0;
}

}  // namespace torva::image
