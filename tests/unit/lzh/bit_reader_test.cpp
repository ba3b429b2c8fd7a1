#include "lzh/bit_reader.h"

#include <gtest/gtest.h>

#include "lzh/codec_context.h"
#include "member_fixture.h"

namespace torva::lzh {
namespace {

using fixture::Bytes;

TEST(BitReader, ReadsMostSignificantBitFirst) {
  auto codec = fixture::readingContext({0xA5, 0x0F, 0xE0, 0x12});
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
  auto codec = fixture::readingContext({0xFF, 0xFF, 0xAB, 0xCD});
  codec->packedSize = 2;
  startBits(*codec);
  EXPECT_EQ(takeBits(*codec, 16), 0xFFFFu);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(takeBits(*codec, 16), 0u);
  EXPECT_EQ(codec->packedSize, 0u);
  // The bytes after the member were never taken.
  EXPECT_EQ(codec->packedAvailable, 2u);
  EXPECT_EQ(*codec->packedData, 0xAB);
  // Past the data: the bits taken are counted, so the caller can tell.
  EXPECT_EQ(codec->bits.dataBytes, 2u);
  EXPECT_GT(bitsConsumed(codec->bits), 16u);
}

TEST(BitReader, PackedSizeZeroNeverTouchesTheBytes) {
  auto codec = fixture::readingContext({0x5A});
  codec->packedSize = 0;
  startBits(*codec);
  EXPECT_EQ(takeBits(*codec, 16), 0u);
  EXPECT_EQ(codec->packedAvailable, 1u);
  EXPECT_EQ(codec->bits.dataBytes, 0u);
}

TEST(BitReader, CountsTheBitsTakenWithinTheData) {
  auto codec = fixture::readingContext({0x12, 0x34, 0x56});
  codec->packedSize = 3;
  startBits(*codec);
  EXPECT_EQ(bitsConsumed(codec->bits), 0u);
  takeBits(*codec, 5);
  EXPECT_EQ(bitsConsumed(codec->bits), 5u);
  takeBits(*codec, 16);
  takeBits(*codec, 3);
  EXPECT_EQ(bitsConsumed(codec->bits), 24u);  // exactly the data: not past it
  takeBits(*codec, 1);
  EXPECT_EQ(bitsConsumed(codec->bits), 25u);
}

TEST(BitReader, BytesPastTheGivenBytesWithinThePackedSizeReadAsOnes) {
  auto codec = fixture::readingContext({0x12});
  codec->packedSize = 3;
  startBits(*codec);
  EXPECT_EQ(takeBits(*codec, 8), 0x12u);
  EXPECT_EQ(takeBits(*codec, 16), 0xFFFFu);
  EXPECT_EQ(takeBits(*codec, 16), 0u);
  EXPECT_EQ(codec->bits.dataBytes, 1u);  // the ones are padding, not data
}

TEST(BitReader, LongStreamsReadBackAcrossInputRefills) {
  // More than one input chunk, read in odd widths: every bit arrives in order.
  Bytes data = fixture::sampleData(3 * BIT_INPUT_CAPACITY + 5, 3);
  auto codec = fixture::readingContext(data);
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
