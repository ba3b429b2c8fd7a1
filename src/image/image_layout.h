// Opening the BIOS image and locating its regions: the boot-block record, the compressed area,
// the chain start, the space limit, the checksum page and the boot-block VGA room.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/bios_image.h"
#include "image/work_files.h"

namespace torva::platform {
class Console;
}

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

// The always-written work file that names the same file as `path`, or null.
const char* clashingWorkFile(const std::string& path);

enum class BootVgaMode { Slot, Presence };

struct BootRecord {
  bool found = false;
  uint32_t window = 0;  // file offset of the 64 KB window holding the signature
  uint32_t offset = 0;  // offset of the signature's first byte inside the window
};

enum class OpenOutcome {
  Opened,    // image laid out, working copy open
  NotFound,  // "%s file not found" printed; the run ends with status 0
  Failed,    // a clear message printed; the run ends with status 1, nothing written
};

// Opens the image for the run: refuses anything but a regular file (and an image that a work file
// of the run would overwrite), copies it to a fresh file in
// the image's directory (the working copy, which every read and write of the run uses) and lays
// it out. Prints the message of a failure on the console.
OpenOutcome openImage(const std::string& imageName, platform::Console& console, BiosImage& image);

// Locates the regions of an image whose file and imageSize are set (at least 128 KB). False when
// a large image holds no "-LH" method up to its end.
bool layOutImage(BiosImage& image);

// Searches the two 64 KB windows of the top 128 KB for "*BBSS*"; the window searched last stays
// in `buffer` (resized to 64 KB when smaller).
BootRecord findBootRecord(BiosImage& image, std::vector<uint8_t>& buffer);

// A little-endian word of the record at `at` bytes from its signature, read from the file (so a
// record that runs past its window is read where it lies); 0 past the end of the file.
uint16_t bootRecordWord(BiosImage& image, const BootRecord& record, uint32_t at);

// Slot mode: the start of the boot-block VGA room relative to topBase (just after the
// "BtBkVgaRom" block), or BOOT_VGA_ROOM_END without a marker. Presence mode: 1 when the marker
// exists and the room begins with 0x55 0xAA, else 0.
uint32_t findBootBlockVgaSlot(BiosImage& image, uint32_t topBase, BootVgaMode mode);

}  // namespace torva::image
