// CRC-16 over member data (polynomial 0x8005 reflected, initial value 0, no final inversion).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace torva::lzh {

inline constexpr uint16_t CRC_POLYNOMIAL = 0xA001;

struct Crc16 {
  // table[k][i]: the CRC of byte i followed by k zero bytes; table[0] is the ordinary table, the
  // others let long buffers be folded sixteen bytes per step.
  std::array<std::array<uint16_t, 256>, 16> table{};
  uint16_t value = 0;  // the running CRC
};

void buildCrcTable(Crc16& crc);

inline uint16_t crcUpdate(const Crc16& crc, uint16_t value, uint8_t byte) {
  return static_cast<uint16_t>(crc.table[0][(value ^ byte) & 0xFF] ^ (value >> 8));
}

// Folds n bytes into value and returns the new value (same result as n calls of crcUpdate).
uint16_t crcUpdateBlock(const Crc16& crc, uint16_t value, const uint8_t* bytes, size_t n);

}  // namespace torva::lzh
