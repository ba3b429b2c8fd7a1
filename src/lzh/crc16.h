// CRC-16 over member data (polynomial 0x8005 reflected, initial value 0, no final inversion), and
// the reads and writes that fold the bytes they move into the running value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace torva::platform {
class File;
}

namespace torva::lzh {

struct CodecContext;

inline constexpr uint16_t CRC_POLYNOMIAL = 0xA001;

struct Crc16 {
  // table[k][i]: the CRC of byte i followed by k zero bytes; table[0] is the ordinary table, the
  // others let long buffers be folded eight bytes per step.
  std::array<std::array<uint16_t, 256>, 8> table{};
  uint16_t value = 0;  // the running CRC
};

void buildCrcTable(Crc16& crc);

inline uint16_t crcUpdate(const Crc16& crc, uint16_t value, uint8_t byte) {
  return static_cast<uint16_t>(crc.table[0][(value ^ byte) & 0xFF] ^ (value >> 8));
}

// Folds n bytes into value and returns the new value (same result as n calls of crcUpdate).
uint16_t crcUpdateBlock(const Crc16& crc, uint16_t value, const uint8_t* bytes, size_t n);

// Reads up to n bytes from stream into buffer, adds the count read to codec.originalSize, folds
// the bytes into codec.crc.value and returns the count read. A short count is left to the caller.
size_t readWithCrc(CodecContext& codec, uint8_t* buffer, size_t n, platform::File& stream);

// Writes n bytes to stream and folds them into codec.crc.value; a short write is fatal
// ("Unable to write").
void writeWithCrc(CodecContext& codec, const uint8_t* buffer, size_t n, platform::File& stream);

}  // namespace torva::lzh
