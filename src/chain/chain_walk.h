// The walk over the chain of components that follows the system BIOS.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "image/bios_image.h"
#include "image/little_endian.h"

namespace torva::chain {

inline constexpr uint32_t HEADER_VIEW_SIZE = 64;
inline constexpr uint32_t FREE_PACKED_SIZE = 0xFFFFFFFF;
// Where the stored name begins in a member's header (after the name length at byte 21).
inline constexpr uint32_t MEMBER_NAME_OFFSET = 22;

// One member as the walk sees it. `header` holds the 64 bytes read at `position` (bytes past the
// end of the file read as 0xFF).
struct ChainMember {
  uint32_t position = 0;
  const uint8_t* header = nullptr;
  uint8_t headerLength = 0;
  uint32_t packedSize = 0;
  uint32_t originalSize = 0;
  uint16_t loadOffset = 0;
  uint16_t typeCode = 0;
  uint8_t nameLength = 0;
  // headerLength + 3 + packedSize, in 64 bits so that a hostile size cannot wrap.
  uint64_t memberLength = 0;
};

enum class WalkEnd {
  FreeSpace,      // free space at position
  ChainEnd,       // a header at position that is neither free space nor a component
  AreaExhausted,  // no room left at position for another header
  Stopped,        // the visitor asked to stop at the member at position
};

struct WalkResult {
  WalkEnd end;
  uint32_t position;
};

// What the visitor wants next.
enum class Step {
  Advance,  // go on with the member after this one
  Reread,   // read the same position again (the member was removed)
  Stop,     // end the walk now
};

using ChainVisitor = std::function<Step(const ChainMember&)>;

// Walks from `start`, calling `visit` for every member, until one of the ends.
WalkResult walkChain(const image::BiosImage& image, uint32_t start, const ChainVisitor& visit);

// A stored name made safe for a terminal: it ends at a NUL, as a C string would, and control
// characters (which could drive the terminal) show as '?'.
std::string printableName(const uint8_t* bytes, size_t length);

using image::littleEndian16;
using image::littleEndian32;

// Reads the 64 header bytes at `position` into `view` (HEADER_VIEW_SIZE bytes); bytes past the
// end of the file read as 0xFF. Returns false when fewer than 64 bytes lay inside the file.
bool readHeaderView(const image::BiosImage& image, uint32_t position, uint8_t* view);
// The fields of the header bytes in `view` (which must stay alive while the result is used).
ChainMember decodeMember(uint32_t position, const uint8_t* view);
// True when bytes 2 to 4 are "-lh": the header of a component.
bool isMemberHeader(const uint8_t* view);
// True when the packedSize field is 0xFFFFFFFF: erased flash, the end of the chain.
bool isFreeSpace(const uint8_t* view);
// True when the method (bytes 2 to 6) is "-lh0-": the data is stored as it is.
bool isStoredMember(const uint8_t* view);

// Slot number of a type code (type code - 0x4080 as a signed 16-bit number); option-ROM slots are
// 0 to 0x27.
int slotNumber(uint16_t typeCode);
inline constexpr int OPTION_ROM_SLOTS = 0x28;
inline constexpr bool isOptionRomSlot(int slot) { return slot >= 0 && slot < OPTION_ROM_SLOTS; }
// The letter of an option-ROM slot (0 to 0x27): VGA "1" to "6", PCI "A" to "Z", ISA with a
// segment "A" to "D", ISA without one "1" to "4"; 0 for any other slot number.
char slotLetter(int slot);

}  // namespace torva::chain
