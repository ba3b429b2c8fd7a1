/*
 * Builds sixteen lookup tables for a reflected CRC-16 and folds buffers into a running value with
 * them, sixteen bytes, then eight, then one at a time. The tables must be built before the first
 * update, as a fresh Crc16 holds only zeros.
 */
#include "lzh/crc16.h"

namespace torva::lzh {

void buildCrcTable(Crc16& crc) {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned entry = i;
    for (int bit = 0; bit < 8; ++bit) {
      entry = (entry & 1) != 0 ? (entry >> 1) ^ CRC_POLYNOMIAL : entry >> 1;
    }
    crc.table[0][i] = static_cast<uint16_t>(entry);
  }
  for (size_t k = 1; k < crc.table.size(); ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t previous = crc.table[k - 1][i];
      // Appending a zero byte is an ordinary update with byte 0, so table k follows from table k -
      // 1.
      crc.table[k][i] = static_cast<uint16_t>(crc.table[0][previous & 0xFF] ^ (previous >> 8));
    }
  }
  crc.value = 0;
}

uint16_t crcUpdateBlock(const Crc16& crc, uint16_t value, const uint8_t* bytes, size_t n) {
  const auto& t = crc.table;
  uint32_t v = value;
  while (n >= 16) {
    // Only the first two bytes meet the old 16-bit value. Byte j has 15 - j bytes after it in this
    // step, hence table 15 - j.
    v = t[15][(v ^ bytes[0]) & 0xFF] ^ t[14][((v >> 8) ^ bytes[1]) & 0xFF] ^ t[13][bytes[2]] ^
        t[12][bytes[3]] ^ t[11][bytes[4]] ^ t[10][bytes[5]] ^ t[9][bytes[6]] ^ t[8][bytes[7]] ^
        t[7][bytes[8]] ^ t[6][bytes[9]] ^ t[5][bytes[10]] ^ t[4][bytes[11]] ^ t[3][bytes[12]] ^
        t[2][bytes[13]] ^ t[1][bytes[14]] ^ t[0][bytes[15]];
    bytes += 16;
    n -= 16;
  }
  if (n >= 8) {
    v = t[7][(v ^ bytes[0]) & 0xFF] ^ t[6][((v >> 8) ^ bytes[1]) & 0xFF] ^ t[5][bytes[2]] ^
        t[4][bytes[3]] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    bytes += 8;
    n -= 8;
  }
  auto result = static_cast<uint16_t>(v);
  for (size_t i = 0; i < n; ++i) result = crcUpdate(crc, result, bytes[i]);
  return result;
}

}  // namespace torva::lzh
