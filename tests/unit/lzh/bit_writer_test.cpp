/*
 * Checks the bit order, the padding and the size limit of BitWriter through the bytes that reach a
 * MemorySink. Each test calls start, writes bits, and calls drain before it looks at the sink.
 */
#include "lzh/bit_writer.h"

#include <gtest/gtest.h>

#include "unit/lzh/bit_capture.h"

namespace torva::lzh {
namespace {

using test::bits;
using test::bitString;
using test::MemorySink;

// 3 + 0 + 16 + 9 = 28 bits, so padding adds four zeros to make 4 bytes. The write of width 0 must
// leave no trace.
TEST(BitWriter, WritesMostSignificantFirstAndPadsTheLastByte) {
  MemorySink sink;
  const uint32_t originalSize = 100;
  BitWriter writer;
  writer.start(sink, originalSize);
  writer.writeBits(3, 0b101);
  writer.writeBits(0, 0);
  writer.writeBits(16, 0xF00F);
  writer.writeBits(9, 0b100000001);
  writer.padToByte();
  writer.drain();
  EXPECT_EQ(bitString(sink.data), bits("101 1111000000001111 100000001 0000"));
  EXPECT_EQ(writer.packedSize(), 4u);
  EXPECT_FALSE(writer.incompressible());
}

TEST(BitWriter, PaddingAnEmptyByteWritesNothing) {
  MemorySink sink;
  const uint32_t originalSize = 100;
  BitWriter writer;
  writer.start(sink, originalSize);
  writer.writeBits(16, 0xABCD);
  writer.padToByte();
  writer.drain();
  EXPECT_EQ(sink.data, (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST(BitWriter, GivesUpWhenAByteWouldPassTheInputRead) {
  MemorySink sink;
  // Not const, because the test changes it after start and the writer has to notice.
  uint32_t originalSize = 2;
  BitWriter writer;
  writer.start(sink, originalSize);
  writer.writeBits(16, 0x1234);  // exactly as long as the input: still fine
  EXPECT_FALSE(writer.incompressible());
  writer.writeBits(7, 1);  // not a whole byte yet
  EXPECT_FALSE(writer.incompressible());
  writer.writeBits(1, 1);
  EXPECT_TRUE(writer.incompressible());
  writer.drain();
  EXPECT_EQ(sink.data, (std::vector<uint8_t>{0x12, 0x34}));
  EXPECT_EQ(writer.packedSize(), 2u);

  // The limit is the input read so far, which grows while the member is written.
  writer.start(sink, originalSize);
  // One byte would fit under the old limit of 2 but is over a limit of 0.
  originalSize = 0;
  writer.writeBits(8, 1);
  EXPECT_TRUE(writer.incompressible());
}

}  // namespace
}  // namespace torva::lzh
