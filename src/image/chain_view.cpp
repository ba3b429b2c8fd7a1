/*
 * Walks the chain of members in the image and decodes their headers. Each header gives its
 * member's length, which leads to the next header, until a header without the member mark, free
 * space or the end of the image. The walk goes on past the end of the area, so the view holds
 * members on both sides and areaCount tells how many were reached inside it. The other functions
 * read the name or full header of one member.
 */
#include "image/chain_view.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "image/little_endian.h"
#include "platform/console.h"

namespace torva::image {
namespace {

// The fields the walk reads lie in the first bytes of a header.
constexpr size_t FIELDS_SIZE = lzh::NAME_OFFSET;

}  // namespace

ChainMember memberAt(uint32_t offset, const HeaderFields& fields) {
  ChainMember member;
  member.offset = offset;
  member.header = fields;
  member.length = fields.memberLength();
  member.family = slotFamilyOf(fields.typeCode);
  // Without a slot family there is no base to subtract, so slot keeps its default.
  if (member.family != SlotFamily::None) {
    member.slot = fields.typeCode - slotFamilyRow(member.family).base;
  }
  return member;
}

HeaderFields readFields(std::span<const uint8_t> bytes, uint64_t offset) {
  std::array<uint8_t, FIELDS_SIZE> raw{};
  // Bytes past the end of the image read as 0xFF, so a header cut off before its method has no
  // member mark and ends the walk.
  raw.fill(0xFF);
  if (offset < bytes.size()) {
    const size_t n = std::min<uint64_t>(FIELDS_SIZE, bytes.size() - offset);
    std::memcpy(raw.data(), bytes.data() + offset, n);
  }
  HeaderFields fields;
  fields.headerLength = raw[0];
  // Any method starting with "-lh" marks a member, but only the full "-lh0-" counts as stored.
  fields.memberMark = std::memcmp(&raw[lzh::METHOD_OFFSET], "-lh", 3) == 0;
  fields.stored = std::memcmp(&raw[lzh::METHOD_OFFSET], "-lh0-", lzh::METHOD_LENGTH) == 0;
  fields.packedSize = littleEndian32(&raw[lzh::PACKED_SIZE_OFFSET]);
  fields.originalSize = littleEndian32(&raw[lzh::ORIGINAL_SIZE_OFFSET]);
  fields.loadOffset = littleEndian16(&raw[lzh::LOAD_OFFSET_OFFSET]);
  fields.typeCode = littleEndian16(&raw[lzh::LOAD_SEGMENT_OFFSET]);
  fields.nameLength = raw[lzh::NAME_LENGTH_OFFSET];
  return fields;
}

HeaderFields readFields(const BiosImage& image, uint64_t offset) {
  return readFields(std::span<const uint8_t>(image.bytes), offset);
}

ChainView viewChain(const BiosImage& image) {
  ChainView view;
  // The walk over the area needs room for one more header below its end.
  const uint64_t lastHeader = image.areaLimit > HEADER_ROOM ? image.areaLimit - HEADER_ROOM : 0;
  bool inArea = true;
  uint64_t position = image.chainStart;
  HeaderFields fields = readFields(image, position);
  // Every member takes at least 3 bytes, so the walk ends at the end of the image.
  while (position < image.imageSize && fields.memberMark && !fields.isFreeSpace()) {
    view.members.push_back(memberAt(static_cast<uint32_t>(position), fields));
    // Kept in 64 bits, since a damaged length could carry a 32-bit position past its maximum and
    // back into the image.
    position += fields.memberLength();
    if (inArea) {
      ++view.areaCount;
      // Tested after the member is counted, so the one that reaches the limit still belongs to the
      // area. When areaLimit is no more than HEADER_ROOM, lastHeader is 0 and the first member
      // already exhausts the area.
      if (position >= lastHeader) {
        inArea = false;
        view.end = WalkEnd::AreaExhausted;
        view.endOffset = static_cast<uint32_t>(std::min<uint64_t>(position, UINT32_MAX));
      }
    }
    fields = readFields(image, position);
  }
  // Where the whole walk stopped, which lies beyond endOffset when more members followed the area.
  view.lastOffset = position;
  view.lastFields = fields;
  // Reached with inArea still set when the chain ended before the limit; an empty chain gives
  // endOffset equal to chainStart.
  if (inArea) {
    view.endOffset = static_cast<uint32_t>(position);
    view.end = fields.isFreeSpace() ? WalkEnd::FreeSpace : WalkEnd::ChainEnd;
  }
  return view;
}

bool isStoredRosLayout(uint16_t typeCode, bool stored, uint8_t headerLength, uint32_t packedSize,
                       uint32_t originalSize) {
  // The packed size here also counts the header length less one: an original size of 0x8000 with
  // header length 0x20 needs a packed size of 0x801F. The sum is made in 64 bits so that a large
  // original size cannot wrap into a match.
  return stored && typeCode == optionRow(OptionKind::Ros).typeCode && headerLength > 0 &&
         uint64_t{packedSize} == uint64_t{originalSize} + headerLength - 1;
}

std::span<const uint8_t> storedNameBytes(const BiosImage& image, const ChainMember& member) {
  // A window on the image's own bytes, not a copy, and shorter than nameLength if the image ends
  // first. Use it before the next write to the image.
  return image.view(uint64_t{member.offset} + lzh::NAME_OFFSET, member.header.nameLength);
}

lzh::HeaderParse parseHeader(const BiosImage& image, const ChainMember& member) {
  return lzh::MemberHeader::parse(image.view(member.offset, lzh::MAX_HEADER_LENGTH + 2));
}

std::string printableName(std::span<const uint8_t> bytes) {
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  // The name ends at its first zero byte, or takes the whole span when there is none.
  return platform::printableText(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), end));
}

}  // namespace torva::image
