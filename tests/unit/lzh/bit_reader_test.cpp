#include "lzh/bit_reader.h"

#include <gtest/gtest.h>

#include "lzh/codec_context.h"
#include "member_fixture.h"

namespace torva::lzh {
namespace {

using fixture::Bytes;

TEST(BitReader, ReadsMostSignificantBitFirst) {
  testing::ScratchDir dir;
  auto codec = fixture::readingContext(dir, {0xA5, 0x0F, 0xE0, 0x12});
  codec->packedSize = 4;
  startBits(*codec);
  EXPECT_EQ(codec->bits.bitBuffer(), 0xA50F);
  EXPECT_EQ(takeBits(*codec, 3), 5u);
  // 0xA50F << 3 with the top 3 bits of 0xE0 below.
  EXPECT_EQ(codec->bits.bitBuffer(), 0x2878 | 0x7);
  EXPECT_EQ(takeBits(*codec, 0), 0u);
  EXPECT_EQ(codec->bits.bitBuffer(), 0x2878 | 0x7);
  dropBits(*codec, 13);
  EXPECT_EQ(codec->bits.bitBuffer(), 0xE012);
  EXPECT_EQ(takeBits(*codec, 16), 0xE012u);
  EXPECT_EQ(takeBits(*codec, 16), 0u);  // past the packed size
}

TEST(BitReader, StopsAtThePackedSizeAndReadsZerosAfterIt) {
  testing::ScratchDir dir;
  auto codec = fixture::readingContext(dir, {0xFF, 0xFF, 0xAB, 0xCD});
  codec->packedSize = 2;
  startBits(*codec);
  EXPECT_EQ(takeBits(*codec, 16), 0xFFFFu);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(takeBits(*codec, 16), 0u);
  EXPECT_EQ(codec->packedSize, 0u);
  // The bytes after the member were never taken from the stream.
  EXPECT_EQ(codec->archive.readByte(), 0xAB);
}

TEST(BitReader, PackedSizeZeroNeverTouchesTheStream) {
  testing::ScratchDir dir;
  auto codec = fixture::readingContext(dir, {0x5A});
  codec->packedSize = 0;
  startBits(*codec);
  EXPECT_EQ(takeBits(*codec, 16), 0u);
  EXPECT_EQ(codec->archive.readByte(), 0x5A);
}

TEST(BitReader, BytesPastEndOfFileWithinThePackedSizeReadAsOnes) {
  testing::ScratchDir dir;
  auto codec = fixture::readingContext(dir, {0x12});
  codec->packedSize = 3;
  startBits(*codec);
  EXPECT_EQ(takeBits(*codec, 8), 0x12u);
  EXPECT_EQ(takeBits(*codec, 16), 0xFFFFu);
  EXPECT_EQ(takeBits(*codec, 16), 0u);
}

TEST(BitReader, LongStreamsReadBackAcrossInputRefills) {
  // More than one input chunk, read in odd widths: every bit arrives in order.
  Bytes data = fixture::sampleData(3 * BIT_INPUT_CAPACITY + 5, 3);
  testing::ScratchDir dir;
  auto codec = fixture::readingContext(dir, data);
  codec->packedSize = static_cast<uint32_t>(data.size());
  startBits(*codec);
  fixture::BitPacker rebuilt;
  size_t bits = data.size() * 8;
  for (unsigned width = 1; bits > 0; width = width % 16 + 1) {
    unsigned n = static_cast<unsigned>(std::min<size_t>(width, bits));
    rebuilt.put(takeBits(*codec, n), n);
    bits -= n;
  }
  EXPECT_EQ(rebuilt.bytes(), data);
}

}  // namespace
}  // namespace torva::lzh
