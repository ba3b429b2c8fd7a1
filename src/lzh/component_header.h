// The member header: an LZH level-1 header without extension headers. The time and date fields
// hold the component's load address (offset, then segment, which is also its type code).
//
// Member layout (offsets from the member's first byte, little-endian):
//   0 headerLength H   1 checksum   2 method (5)   7 packedSize (4)   11 originalSize (4)
//   15 loadOffset (2)  17 loadSegment (2)  19 attribute 0x20  20 level 0x01  21 nameLength N
//   22 name (N)  22+N dataCrc (2)  24+N system 0x20  25+N extension size 0 (2)  27+N data
// The H bytes after the checksum byte (offsets 2 to H+1) are held in headerBytes, index i being
// member offset i + 2.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lzh/member_header.h"

namespace torva::lzh {

struct CodecContext;

inline constexpr size_t HEADER_BYTES_CAPACITY = 255;

// Indexes into headerBytes.
inline constexpr size_t METHOD_INDEX = 0;
inline constexpr size_t METHOD_DIGIT_INDEX = 3;
inline constexpr size_t PACKED_SIZE_INDEX = 5;
inline constexpr size_t ORIGINAL_SIZE_INDEX = 9;
inline constexpr size_t LOAD_OFFSET_INDEX = 13;
inline constexpr size_t LOAD_SEGMENT_INDEX = 15;
inline constexpr size_t ATTRIBUTE_INDEX = 17;
inline constexpr size_t LEVEL_INDEX = 18;
inline constexpr size_t NAME_LENGTH_INDEX = 19;
inline constexpr size_t NAME_INDEX = 20;

// Positions that follow from H: the CRC field at H - 5, the system identifier at H - 3, the
// extension size at H - 2.
inline constexpr size_t crcIndex(size_t headerLength) { return headerLength - 5; }

struct ComponentHeader {
  std::array<uint8_t, HEADER_BYTES_CAPACITY> headerBytes{};
  uint8_t headerLength = 0;    // H
  uint8_t storedChecksum = 0;  // reading side: the checksum byte as read
  uint16_t dataCrc = 0;        // CRC taken from the header (reading) or to be written (writing)
};

// The unsigned value of `width` (1 to 4) bytes at `index`, least significant first. Bytes past
// the end of headerBytes read as 0.
uint32_t getLittleEndian(const ComponentHeader& header, size_t index, unsigned width);
// Stores the low `width` (1 to 4) bytes of value at `index`; bytes past the end are dropped.
void putLittleEndian(ComponentHeader& header, size_t index, unsigned width, uint32_t value);


// Reads one header from codec.archive at its current position into codec.header. Returns false,
// changing nothing else, on the end byte 0. Otherwise sets codec.packedSize, codec.originalSize
// and codec.header.dataCrc, and writes a 0 after the name so that it can be used as a string.
// Fatal: "Header sum error" on a checksum mismatch, "Can't read" when the archive ends inside
// the header.
bool readComponentHeader(CodecContext& codec);

// Writes header at codec.output's current position: H, the checksum, then the H header bytes
// (through writeWithCrc) with header.dataCrc stored at H - 5 first. Fatal "Unable to write".
void writeComponentHeader(CodecContext& codec, ComponentHeader& header);

}  // namespace torva::lzh
