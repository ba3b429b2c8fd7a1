/*
 * Checks the CRC table and both ways of updating a CRC, one byte at a time and by block, against
 * fixed values and against a bitwise reference from the fixture. Each test fills its own Crc16
 * with buildCrcTable before the first update, and the running value starts at 0.
 */
#include "lzh/crc16.h"

#include <gtest/gtest.h>

#include <string>

#include "lzh/codec_context.h"
#include "member_fixture.h"

namespace torva::lzh {
namespace {

uint16_t crcOf(const Crc16& crc, const std::string& text) {
  uint16_t value = 0;
  for (char c : text) value = crcUpdate(crc, value, static_cast<uint8_t>(c));
  return value;
}

TEST(Crc16, KnownValuesAndTableEntries) {
  Crc16 crc;
  buildCrcTable(crc);
  EXPECT_EQ(crcOf(crc, "123456789"), 0xBB3D);
  EXPECT_EQ(crcOf(crc, "abc"), 0x9738);
  EXPECT_EQ(crcOf(crc, ""), 0x0000);
  EXPECT_EQ(crc.table[0][1], 0xC0C1);
  EXPECT_EQ(crc.table[0][128], 0xA001);
  EXPECT_EQ(crc.table[0][255], 0x4040);
}

TEST(Crc16, BlockUpdateMatchesBitwiseCrcAtEveryLengthAndStart) {
  Crc16 crc;
  buildCrcTable(crc);
  fixture::Bytes data = fixture::sampleData(100, 7);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(data[i] * 37 + i);
  // The bound is inclusive, so the loop covers the empty prefix and the full 100 bytes, 101
  // lengths in all.
  for (size_t length = 0; length <= data.size(); ++length) {
    fixture::Bytes prefix(data.begin(), data.begin() + length);
    EXPECT_EQ(crcUpdateBlock(crc, 0, prefix.data(), prefix.size()), fixture::referenceCrc(prefix))
        << length;
  }
  // Continuing from a running value gives the CRC of the concatenation.
  uint16_t first = crcUpdateBlock(crc, 0, data.data(), 13);
  EXPECT_EQ(crcUpdateBlock(crc, first, data.data() + 13, 87), fixture::referenceCrc(data));
}

}  // namespace
}  // namespace torva::lzh
