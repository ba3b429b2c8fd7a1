// A member as other archivers write it: any header level (0 to 3), with extension headers, and
// its re-wrapping into the header form the image holds (level 1, no extension headers).
//
// Levels 0 and 1 begin as the image's own header (length, sum, method, sizes, time, attribute,
// level, name, CRC); level 1 adds the system identifier and extension headers, which its packed
// size counts. Levels 2 and 3 begin with the whole header's size (2 bytes; 3: a word size of 4
// and the size in 4 bytes at offset 24), hold the CRC at 21 and the system identifier at 23, and
// keep the name in an extension header. An extension header is its type byte, its data and the
// size of the next one (2 bytes, 4 at level 3); the first size ends the base header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lzh/member_header.h"

namespace torva::lzh {

struct ArchiveMember {
  uint8_t level = 0;
  std::array<uint8_t, METHOD_LENGTH> method{};
  uint32_t originalSize = 0;
  uint16_t dataCrc = 0;
  std::string name;       // the stored name without its directories
  size_t dataOffset = 0;  // where the packed data begins in the archive's bytes
  uint32_t dataSize = 0;  // the packed data alone, extension headers not counted
  size_t memberEnd = 0;   // dataOffset + dataSize
};

// Reads the member at the start of `bytes`, checking every size against them; why not, when the
// bytes hold no member this way ("truncated header", "wrong header sum", ...). The method is not
// judged here.
std::variant<ArchiveMember, std::string> parseArchiveMember(std::span<const uint8_t> bytes);

// The member in the image's header form with the load address given: the header (method, sizes
// and CRC carried over, the name without directories), the packed data, and the end byte of a
// one-member archive. None when the name is too long for that header.
std::optional<std::vector<uint8_t>> rewrapMember(const ArchiveMember& member,
                                                 std::span<const uint8_t> bytes,
                                                 uint16_t loadSegment, uint16_t loadOffset);

}  // namespace torva::lzh
