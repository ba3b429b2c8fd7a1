// Locating the regions of a BIOS image held in memory: the boot-block record, the compressed
// area, the chain start, the space limit, the checksum page and the boot-block VGA room.
#pragma once

#include <cstdint>
#include <optional>

#include "image/bios_image.h"

namespace torva::image {

inline constexpr uint32_t TOP_AREA_SIZE = 0x20000;         // the top 128 KB: boot block and record
inline constexpr uint32_t SYSTEM_BIOS_MIN_SPAN = 0x10000;  // the system BIOS takes at least 64 KB
inline constexpr uint32_t DEFAULT_AREA_LIMIT = 0xB000;     // space limit without a boot record
inline constexpr uint32_t BOOT_VGA_ROOM_END = 0x1E000;     // relative to topBase
inline constexpr uint16_t SYSTEM_BIOS_TYPE = 0x5000;

// Words of the boot-block record, as offsets from its first signature byte.
inline constexpr uint32_t RECORD_CHECKSUM_PAGE_WORD = 0x08;
inline constexpr uint32_t RECORD_AREA_LIMIT_WORD = 0x0C;
inline constexpr uint32_t RECORD_MICROCODE_WORD = 0x21;

enum class BootVgaMode { Slot, Presence };

struct BootRecord {
  bool found = false;
  uint32_t window = 0;  // file offset of the 64 KB window holding the signature
  uint32_t offset = 0;  // offset of the signature's first byte inside the window
};

// Lays out the image from its bytes (imageSize set). False for a large image in which no "-LH"
// method occurs up to its end: it holds no compressed component.
bool layOutImage(BiosImage& image);

// Searches the two 64 KB windows of the top 128 KB for "*BBSS*".
BootRecord findBootRecord(const BiosImage& image);

// A little-endian word of the record at `at` bytes from its signature, read from the image (so a
// record that runs past its window is read where it lies); 0 past the end of the image.
uint16_t bootRecordWord(const BiosImage& image, const BootRecord& record, uint32_t at);

// Where the uncompressed microcode area that the boot-block record points to begins; none
// without a record or when the record points past the end of the image.
std::optional<uint32_t> bootBlockMicrocodeArea(const BiosImage& image);

// Slot mode: the start of the boot-block VGA room relative to topBase (just after the
// "BtBkVgaRom" block), or BOOT_VGA_ROOM_END without a marker. Presence mode: 1 when the marker
// exists and the room begins with 0x55 0xAA, else 0.
uint32_t findBootBlockVgaSlot(const BiosImage& image, uint32_t topBase, BootVgaMode mode);

}  // namespace torva::image
