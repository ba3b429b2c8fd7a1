// Little-endian fields, as every multi-byte field of an image, a component header or an input
// file is stored. The caller guarantees the bytes are there.
#pragma once

#include <cstdint>

namespace torva::image {

inline uint16_t littleEndian16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

inline uint32_t littleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void putLittleEndian16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void putLittleEndian32(uint8_t* bytes, uint32_t value) {
  putLittleEndian16(bytes, static_cast<uint16_t>(value));
  putLittleEndian16(bytes + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace torva::image
