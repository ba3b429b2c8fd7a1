// The chain of components that follows the system BIOS, seen once: every member with its place,
// header fields, length, kind and slot, and the reason the walk ended.
//
// Each component is one member (header, data) and an end byte; the next header begins right
// after that byte, and erased flash (0xFF) follows the last one. A view is a snapshot of the
// image's bytes: a change to the image needs a fresh view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/bios_image.h"
#include "image/option_table.h"
#include "lzh/member_header.h"

namespace torva::image {

// A header needs this much room below areaLimit: the walk ends once the next position is not
// below areaLimit - HEADER_ROOM, and a new component may end up to HEADER_ROOM - 1 bytes beyond
// areaLimit.
inline constexpr uint32_t HEADER_ROOM = 0x40;

// The fields at their fixed places in the bytes at a chain position, read whatever the bytes
// hold: the walk steps over headers that MemberHeader::parse would refuse, as the BIOS does.
struct HeaderFields {
  uint8_t headerLength = 0;  // H
  bool memberMark = false;   // bytes 2 to 4 are "-lh": a component
  bool stored = false;       // the method is "-lh0-"
  uint32_t packedSize = 0;
  uint32_t originalSize = 0;
  uint16_t loadOffset = 0;
  uint16_t typeCode = 0;  // the load segment
  uint8_t nameLength = 0;

  // Erased flash: the packed size reads 0xFFFFFFFF.
  bool isFreeSpace() const { return packedSize == lzh::FREE_SPACE_PACKED_SIZE; }
  // H + 3 + packedSize: header, data and end byte (64 bits, so a hostile size cannot wrap).
  uint64_t memberLength() const { return uint64_t{headerLength} + 3 + packedSize; }
};

// The fields of the bytes at `offset` of `bytes`; bytes past the end read as 0xFF (erased flash).
HeaderFields readFields(std::span<const uint8_t> bytes, uint64_t offset);
HeaderFields readFields(const BiosImage& image, uint64_t offset);

struct ChainMember {
  uint32_t offset = 0;
  HeaderFields header;
  uint64_t length = 0;  // header.memberLength()
  // The option-ROM family of its type code and its index there (slot -1 outside a family).
  SlotFamily family = SlotFamily::None;
  int slot = -1;

  uint16_t typeCode() const { return header.typeCode; }
  uint64_t end() const { return uint64_t{offset} + length; }
};

enum class WalkEnd {
  FreeSpace,      // free space at the end position
  ChainEnd,       // bytes at the end position that are neither free space nor a component
  AreaExhausted,  // no room left at the end position for another header
};

struct ChainView {
  // The members from chainStart up to the first free space or bytes that are no component, or
  // the end of the image: `areaCount` of them lie in the area (the walk of the listing, placement
  // and compaction), the rest beyond it (only release and extract reach them).
  std::vector<ChainMember> members;
  size_t areaCount = 0;
  // Why the walk over the area ended, and where.
  WalkEnd end = WalkEnd::FreeSpace;
  uint32_t endOffset = 0;
  // Where the walk over all members ended, and the fields of the bytes there (read as 0xFF past
  // the end of the image).
  uint64_t lastOffset = 0;
  HeaderFields lastFields;

  std::span<const ChainMember> inArea() const { return {members.data(), areaCount}; }
};

// A /ros component as the add lays it out: stored, its data of originalSize bytes right after
// the header, and a packed size that reaches H - 1 bytes beyond them (the walk steps there, and
// the BIOS finds the next component there). Its CRC field keeps the bytes that lay in the image,
// so it records no CRC. Readers take such a member by this layout instead of finding its sizes
// differ and its CRC wrong.
bool isStoredRosLayout(uint16_t typeCode, bool stored, uint8_t headerLength, uint32_t packedSize,
                       uint32_t originalSize);

// The member whose header fields are `fields`, at `offset`.
ChainMember memberAt(uint32_t offset, const HeaderFields& fields);

// Walks the chain from image.chainStart.
ChainView viewChain(const BiosImage& image);

// The member's stored name as its name length gives it, read from the image.
std::span<const uint8_t> storedNameBytes(const BiosImage& image, const ChainMember& member);

// The member's header as MemberHeader reads it (every bound checked; a reason when it is not one
// the image can hold).
lzh::HeaderParse parseHeader(const BiosImage& image, const ChainMember& member);

// A stored name made safe for a terminal: it ends at a NUL, as a C string would, and control
// characters (which could drive the terminal) show as '?'.
std::string printableName(std::span<const uint8_t> bytes);

}  // namespace torva::image
