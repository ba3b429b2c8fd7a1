/*
 * Steps through the chain of members in the image, decoding one header at a time and letting a
 * visitor decide whether to stop, reread or go on. One view buffer serves the whole walk, so a
 * ChainMember's header pointer holds only until the next read. The slot and name helpers turn
 * decoded fields into something to show.
 */
#include "chain/chain_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/console.h"

namespace torva::chain {

bool readHeaderView(image::BiosImage& image, uint32_t position, uint8_t* view) {
  // Bytes past the end of the file keep the 0xFF of erased flash.
  std::memset(view, 0xFF, HEADER_VIEW_SIZE);
  // False means a short read. walkChain can ignore it, since a view of nothing but 0xFF has no
  // "-lh" mark and ends the walk.
  return image.readAt(position, view, HEADER_VIEW_SIZE) == HEADER_VIEW_SIZE;
}

ChainMember decodeMember(uint32_t position, const uint8_t* view) {
  ChainMember member;
  member.position = position;
  member.header = view;
  member.headerLength = view[0];
  member.packedSize = littleEndian32(view + 7);
  member.originalSize = littleEndian32(view + 11);
  member.loadOffset = littleEndian16(view + 15);
  member.typeCode = littleEndian16(view + 17);
  member.nameLength = view[21];
  // Two bytes beyond the counted header plus the end byte make the 3: header length 0x20 and
  // packed size 0x100 give 0x123. The 64-bit sum can't wrap on a huge packed size.
  member.memberLength = uint64_t{member.headerLength} + 3 + member.packedSize;
  return member;
}

bool isMemberHeader(const uint8_t* view) {
  return view[2] == '-' && view[3] == 'l' && view[4] == 'h';
}

bool isFreeSpace(const uint8_t* view) { return littleEndian32(view + 7) == FREE_PACKED_SIZE; }

bool isStoredMember(const uint8_t* view) { return std::memcmp(view + 2, "-lh0-", 5) == 0; }

WalkResult walkChain(image::BiosImage& image, uint32_t start, const ChainVisitor& visit) {
  std::array<uint8_t, HEADER_VIEW_SIZE> view{};
  uint64_t position = start;
  // The walk needs room for one more header below the end of the area.
  const uint64_t lastHeader =
      image.areaLimit > HEADER_VIEW_SIZE ? image.areaLimit - HEADER_VIEW_SIZE : 0;
  for (;;) {
    const auto at = static_cast<uint32_t>(position);
    readHeaderView(image, at, view.data());
    if (isFreeSpace(view.data())) return {WalkEnd::FreeSpace, at};
    if (!isMemberHeader(view.data())) return {WalkEnd::ChainEnd, at};
    const ChainMember member = decodeMember(at, view.data());
    switch (visit(member)) {
      case Step::Stop:
        return {WalkEnd::Stopped, at};
      case Step::Reread:
        // Reads the same position again, so a visitor that changed the image there sees the new
        // header; one that always asks for this never lets the walk end.
        continue;
      case Step::Advance:
        break;
    }
    position += member.memberLength;
    if (position >= lastHeader) {
      return {WalkEnd::AreaExhausted,
              static_cast<uint32_t>(std::min<uint64_t>(position, UINT32_MAX))};
    }
  }
}

int slotNumber(uint16_t typeCode) {
  // The difference is taken as signed: 0x40A4 gives 0x24, while codes just below 0x4080 give
  // negative slots.
  return static_cast<int16_t>(static_cast<uint16_t>(typeCode - 0x4080));
}

char slotLetter(int slot) {
  // Letters repeat across the ranges: slots 6 and 0x20 both give 'A', so a letter alone doesn't
  // identify a slot. 0 means no letter.
  if (slot < 0) return 0;
  if (slot <= 5) return static_cast<char>('1' + slot);
  if (slot <= 0x1F) return static_cast<char>('A' + (slot - 6));
  if (slot <= 0x23) return static_cast<char>('A' + (slot - 0x20));
  if (slot <= 0x27) return static_cast<char>('1' + (slot - 0x24));
  return 0;
}

std::string printableName(const uint8_t* bytes, size_t length) {
  // Stops at the first NUL, which keeps the padding of a /ros name field out of the shown name.
  size_t end = 0;
  while (end < length && bytes[end] != 0) ++end;
  return platform::printableText(std::string_view(reinterpret_cast<const char*>(bytes), end));
}

}  // namespace torva::chain
