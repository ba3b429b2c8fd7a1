#include "image/image_layout.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "image/option_rom.h"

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

// Header fields the layout reads: byte 0 the header length, bytes 7 to 10 the packed size,
// bytes 17 and 18 the type code.
constexpr uint32_t HEADER_PACKED_SIZE = 7;
constexpr uint32_t HEADER_TYPE_CODE = 17;

bool isMethodMark(const uint8_t* bytes) {
  return bytes[0] == '-' && (bytes[1] | 0x20) == 'l' && (bytes[2] | 0x20) == 'h';
}

// Where the further components begin after the system BIOS header at `start`: at least 64 KB on,
// or one byte past the end byte of a larger system BIOS; never past the end of the file.
uint32_t chainStartAfter(const BiosImage& image, uint32_t start) {
  uint64_t span = uint64_t{image.byteAt(start)} + image.dwordAt(start + HEADER_PACKED_SIZE) + 4;
  uint64_t chainStart = start + std::max<uint64_t>(SYSTEM_BIOS_MIN_SPAN, span);
  return static_cast<uint32_t>(std::min<uint64_t>(chainStart, image.imageSize));
}

// The first "-LH" (any case) in the file, searched chunk by chunk; false at the end of the file.
bool scanForFirstHeader(const BiosImage& image, uint32_t& areaStart) {
  for (uint64_t chunk = 0; chunk < image.imageSize; chunk += WINDOW_SIZE) {
    const std::span<const uint8_t> window = image.view(chunk, WINDOW_SIZE);
    const size_t got = window.size();
    for (uint32_t i = FIRST_METHOD_OFFSET; i <= LAST_METHOD_OFFSET && i + 3 <= got; ++i) {
      if (isMethodMark(&window[i])) {
        areaStart = static_cast<uint32_t>(chunk) + i - FIRST_METHOD_OFFSET;
        return true;
      }
    }
    if (got < WINDOW_SIZE) break;
  }
  return false;
}

bool findSignatureIn(std::span<const uint8_t> window, uint32_t& offset) {
  if (window.size() < SIGNATURE_LENGTH) return false;
  // The signature's first byte is looked for with memchr; each one found is compared whole.
  const size_t starts =
      std::min<size_t>(LAST_SIGNATURE_OFFSET + 1, window.size() - SIGNATURE_LENGTH + 1);
  const uint8_t* const base = window.data();
  const uint8_t* at = base;
  const uint8_t* const end = base + starts;
  while (at < end) {
    const void* hit = std::memchr(at, SIGNATURE[0], static_cast<size_t>(end - at));
    if (hit == nullptr) return false;
    at = static_cast<const uint8_t*>(hit);
    if (std::memcmp(at, SIGNATURE, SIGNATURE_LENGTH) == 0) {
      offset = static_cast<uint32_t>(at - base);
      return true;
    }
    ++at;
  }
  return false;
}

void layOut(BiosImage& image) {
  image.topBase = image.imageSize - TOP_AREA_SIZE;
  image.isLargeImage = image.imageSize / 0x10000 > 4;

  BootRecord record = findBootRecord(image);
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

}  // namespace

bool layOutImage(BiosImage& image) {
  if (image.imageSize / 0x10000 > 4 && !scanForFirstHeader(image, image.areaStart)) return false;
  layOut(image);
  return true;
}

BootRecord findBootRecord(const BiosImage& image) {
  BootRecord record;
  for (uint32_t window = 0; window < 2; ++window) {
    uint32_t base = image.topBase + window * WINDOW_SIZE;
    uint32_t offset = 0;
    if (findSignatureIn(image.view(base, WINDOW_SIZE), offset)) {
      record.found = true;
      record.window = base;
      record.offset = offset;
      return record;
    }
  }
  return record;
}

uint16_t bootRecordWord(const BiosImage& image, const BootRecord& record, uint32_t at) {
  uint64_t position = uint64_t{record.window} + record.offset + at;
  if (position + 2 > image.imageSize) return 0;
  return image.wordAt(static_cast<uint32_t>(position));
}

std::optional<uint32_t> bootBlockMicrocodeArea(const BiosImage& image) {
  const BootRecord record = findBootRecord(image);
  if (!record.found) return std::nullopt;
  const uint16_t word = bootRecordWord(image, record, RECORD_MICROCODE_WORD);
  const uint64_t position = image.isLargeImage ? uint64_t{word & 0xFu} * 0x10000 + (word & 0xFFF0u)
                                               : uint64_t{record.window} + word;
  if (position >= image.imageSize) return std::nullopt;
  return static_cast<uint32_t>(position);
}

uint32_t findBootBlockVgaSlot(const BiosImage& image, uint32_t topBase, BootVgaMode mode) {
  uint32_t position = BOOT_VGA_ROOM_END;
  bool found = false;
  const std::span<const uint8_t> top = image.view(topBase, BOOT_VGA_ROOM_END + BLOCK_SIZE);
  for (uint32_t block = 0; block + BLOCK_SIZE <= top.size() && block <= BOOT_VGA_ROOM_END;
       block += BLOCK_SIZE) {
    if (std::memcmp(&top[block], VGA_MARKER, VGA_MARKER_LENGTH) == 0) {
      position = block + BLOCK_SIZE;
      found = true;
      break;
    }
  }
  if (mode == BootVgaMode::Slot) return position;
  if (!found) return 0;
  uint8_t head[2] = {0, 0};
  if (image.readAt(topBase + position, head, 2) != 2) return 0;
  return hasRomSignature(head) ? 1 : 0;
}

}  // namespace torva::image
