// The member header: an LZH level-1 header. Its time and date fields hold the component's load
// address (offset, then segment, which is also its type code).
//
// Layout (offsets from the member's first byte, little-endian; N is the name length):
//   0 headerLength H   1 header sum   2 method (5)   7 packedSize (4)   11 originalSize (4)
//   15 loadOffset (2)  17 loadSegment (2)  19 attribute  20 level  21 N  22 name (N)
//   then any further bytes up to the CRC, which lies at H - 3 (located by H, not by N):
//   H - 3 dataCrc (2)  H - 1 systemId  H extensionSize (2)  H + 2 data (packedSize bytes)
// The header sum is the sum modulo 256 of the H bytes at offsets 2 to H + 1.
//
// One type serves every reader and writer: parse() checks every bound and says why bytes are
// not a header; serialize() writes H, the right sum and the fields. Bytes parsed and serialized
// unchanged come out byte-identical (bytes between the name and the CRC are kept in `extra`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torva::lzh {

inline constexpr size_t METHOD_LENGTH = 5;
inline constexpr uint8_t ATTRIBUTE_VALUE = 0x20;
inline constexpr uint8_t LEVEL_VALUE = 0x01;
inline constexpr uint8_t SYSTEM_IDENTIFIER = 0x20;
inline constexpr uint32_t FREE_SPACE_PACKED_SIZE = 0xFFFFFFFF;

// Offsets of the fields from the member's first byte.
inline constexpr size_t METHOD_OFFSET = 2;
inline constexpr size_t PACKED_SIZE_OFFSET = 7;
inline constexpr size_t ORIGINAL_SIZE_OFFSET = 11;
inline constexpr size_t LOAD_OFFSET_OFFSET = 15;
inline constexpr size_t LOAD_SEGMENT_OFFSET = 17;
inline constexpr size_t ATTRIBUTE_OFFSET = 19;
inline constexpr size_t LEVEL_OFFSET = 20;
inline constexpr size_t NAME_LENGTH_OFFSET = 21;
inline constexpr size_t NAME_OFFSET = 22;
// Header bytes besides the name and the extra bytes: H = 25 + N + extra.
inline constexpr size_t HEADER_FIXED_LENGTH = 25;
inline constexpr size_t MAX_HEADER_LENGTH = 255;
inline constexpr size_t MAX_NAME_LENGTH = MAX_HEADER_LENGTH - HEADER_FIXED_LENGTH;  // 230

// Why bytes are not a member header the image can hold, in the order parse() checks them.
enum class HeaderFault {
  None,
  Truncated,         // the bytes end before the header does
  EndOfArchive,      // the header length byte is 0: the end byte of an archive
  NotMember,         // bytes 2 to 4 are not "-lh"
  Level,             // the level byte is not 1 (the layout is that of another level)
  TooShort,          // a header length below 25: too short for the fields
  NameTooLong,       // the name runs into the CRC field (25 + N > H)
  WrongSum,          // the header sum does not match (the header is still given)
  ExtensionHeaders,  // an extension size other than 0 (the header is still given)
  Method,            // a method other than "-lh5-" and "-lh0-" (the header is still given)
};

struct HeaderParse;

struct MemberHeader {
  std::array<uint8_t, METHOD_LENGTH> method{'-', 'l', 'h', '5', '-'};
  uint32_t packedSize = 0;
  uint32_t originalSize = 0;
  uint16_t loadOffset = 0;
  uint16_t loadSegment = 0;  // also the component's type code
  uint8_t attribute = ATTRIBUTE_VALUE;
  uint8_t level = LEVEL_VALUE;
  std::string name;            // the stored name's bytes, without terminator
  std::vector<uint8_t> extra;  // bytes between the name and the CRC field
  uint16_t dataCrc = 0;        // CRC-16 of the decoded data
  uint8_t systemId = SYSTEM_IDENTIFIER;
  uint16_t extensionSize = 0;
  uint8_t storedSum = 0;  // the header sum as read; serialize() writes the right one

  // Reads the header at the start of `bytes` (which may go on past it). Never reads outside.
  static HeaderParse parse(std::span<const uint8_t> bytes);

  // H: the header bytes after the sum byte.
  size_t headerLength() const { return HEADER_FIXED_LENGTH + name.size() + extra.size(); }
  // The header's bytes, H + 2; the data begins here.
  size_t headerSize() const { return headerLength() + 2; }
  // False when the name and extra bytes are too long for the one-byte header length.
  bool fits() const { return headerLength() <= MAX_HEADER_LENGTH; }
  // Where the member ends: header and packed data.
  uint64_t memberEnd() const { return uint64_t{headerSize()} + packedSize; }
  // The bytes a component occupies in an image: the member and the byte after it, H + 3 +
  // packedSize (64 bits: a hostile size cannot wrap).
  uint64_t memberLength() const { return memberEnd() + 1; }

  // Erased flash read as a header: the end of the chain.
  bool isFreeSpace() const { return packedSize == FREE_SPACE_PACKED_SIZE; }
  // "-lh0-": the data is stored as it is.
  bool isStored() const { return methodIs("-lh0-"); }
  bool isCompressed() const { return methodIs("-lh5-"); }
  bool methodIs(const char* text) const;
  // The method as text, for messages.
  std::string methodText() const;

  // The sum serialize() writes, and whether the sum read matches it.
  uint8_t computeSum() const;
  bool sumIsRight() const { return storedSum == computeSum(); }

  // Writes the headerSize() bytes into `out` with the right sum; false, writing nothing, when
  // the header does not fit or `out` is too small.
  bool serializeTo(std::span<uint8_t> out) const;
  // The headerSize() bytes; empty when the header does not fit.
  std::vector<uint8_t> serialize() const;
};

struct HeaderParse {
  HeaderFault fault = HeaderFault::None;
  // Present when the fields could be read: with fault None, WrongSum, ExtensionHeaders or
  // Method. The later faults are checked only when the earlier ones are absent.
  std::optional<MemberHeader> header;
  // The level byte as found (meaningful from fault Level on).
  uint8_t level = 0;
};

// Sum modulo 256 of `length` header bytes (the bytes after the sum byte).
uint8_t headerChecksum(const uint8_t* headerBytes, size_t headerLength);

// A short reason for messages: "header level 2", "method -lh6-", "extension headers",
// "wrong header sum", "truncated header", ...
std::string describeFault(const HeaderParse& parse);

}  // namespace torva::lzh
