#include "image/checksum.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace torva::image {
namespace {

uint8_t byteLoop(const uint8_t* p, size_t n, uint8_t initial) {
  uint8_t sum = initial;
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + p[i]);
  return sum;
}

TEST(SumBytes, SmallCases) {
  EXPECT_EQ(sumBytes({}), 0);
  EXPECT_EQ(sumBytes({}, 0x5A), 0x5A);
  const std::vector<uint8_t> wrap = {0xFF, 0x02};
  EXPECT_EQ(sumBytes(wrap), 0x01);
  EXPECT_EQ(sumBytes(wrap, 0xFF), 0x00);
}

// Every start and length around the word and fold sizes, on bytes that overflow the lanes
// fastest (all 0xFF) and on varied bytes, against the plain byte loop.
TEST(SumBytes, AgreesWithTheByteLoopAtEveryAlignmentAndLength) {
  std::vector<uint8_t> varied(5000);
  for (size_t i = 0; i < varied.size(); ++i) varied[i] = static_cast<uint8_t>(i * 151 + (i >> 7));
  const std::vector<uint8_t> ones(5000, 0xFF);
  for (const std::vector<uint8_t>* bytes : std::array{&std::as_const(varied), &ones}) {
    for (size_t start = 0; start < 9; ++start) {
      for (size_t length : {0, 1, 7, 8, 9, 1023, 1024, 1025, 2049, 4990}) {
        SCOPED_TRACE(testing::Message() << "start " << start << " length " << length);
        const uint8_t* p = bytes->data() + start;
        EXPECT_EQ(sumBytes({p, length}, 0x33), byteLoop(p, length, 0x33));
      }
    }
  }
}

}  // namespace
}  // namespace torva::image
