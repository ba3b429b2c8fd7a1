/*
 * Checks how walkChain steps through the members of an image and why and where it ends. Images are
 * laid out with ImageBuilder and loaded as a TestImage; the walk hands each member it decodes to a
 * callback, whose returned Step decides whether it advances, reads the same position again or
 * stops. The tests compare the visited members and the final WalkResult with the builder's own
 * placement records. The last test covers the conversion of type codes to slots and letters, which
 * needs no image.
 */
#include "chain/chain_walk.h"

#include <gtest/gtest.h>

#include <vector>

#include "chain/compaction.h"
#include "support/image_builder.h"
#include "support/image_fixture.h"

namespace torva::chain {
namespace {

using testing::ImageBuilder;
using testing::TestImage;

struct Seen {
  uint32_t position;
  uint64_t length;
  uint16_t typeCode;
};

// The callback never stops the walk, so the result shows the end that the walk found by itself.
WalkResult walkAll(image::BiosImage& image, std::vector<Seen>& seen) {
  return walkChain(image, image.chainStart, [&](const ChainMember& m) {
    seen.push_back({m.position, m.memberLength, m.typeCode});
    return Step::Advance;
  });
}

TEST(ChainWalk, VisitsEveryMemberAndEndsAtFreeSpace) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", testing::sampleData(3000))
      .component(0x4080, "vga.rom", testing::sampleData(700, 2), testing::Method::Stored, 0x12)
      .component(0x4003, "acpi.aml", testing::sampleData(90, 3));
  TestImage t(b);
  std::vector<Seen> seen;
  WalkResult r = walkAll(t.image(), seen);
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].position, b.placed(i).offset);
    EXPECT_EQ(seen[i].length, b.placed(i).length);
    EXPECT_EQ(seen[i].typeCode, b.placed(i).typeCode);
  }
  EXPECT_EQ(r.end, WalkEnd::FreeSpace);
  EXPECT_EQ(r.position, b.chainEnd());
}

// Stopping at the first member also shows that the callback receives fully decoded fields; they
// are copied out for the checks after the walk.
TEST(ChainWalk, DecodesHeaderFields) {
  ImageBuilder b;
  b.component(0x4080, "vga.rom", testing::sampleData(700), testing::Method::Stored, 0x1234);
  TestImage t(b);
  ChainMember got;
  walkChain(t.image(), t.image().chainStart, [&](const ChainMember& m) {
    got = m;
    return Step::Stop;
  });
  EXPECT_EQ(got.headerLength, 25 + 7);
  EXPECT_EQ(got.packedSize, 700u);
  EXPECT_EQ(got.originalSize, 700u);
  EXPECT_EQ(got.loadOffset, 0x1234);
  EXPECT_EQ(got.typeCode, 0x4080);
  EXPECT_EQ(got.nameLength, 7);
  // The 3 extra bytes are the length byte, the checksum byte and the end byte of stored data: 2 +
  // 32 + 700 + 1 = 735.
  EXPECT_EQ(got.memberLength, 25u + 7 + 3 + 700);
}

TEST(ChainWalk, EmptyChainEndsAtOnce) {
  ImageBuilder b;
  TestImage t(b);
  std::vector<Seen> seen;
  WalkResult r = walkAll(t.image(), seen);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(r.end, WalkEnd::FreeSpace);
  EXPECT_EQ(r.position, 0x10000u);
}

TEST(ChainWalk, AllOnesPackedSizeIsFreeSpaceWhateverTheMethod) {
  std::vector<uint8_t> fake = testing::storedMember(0x4000, "x", {1, 2, 3});
  // Bytes 7 to 10 hold the packed size. The rest of the header stays valid, so this field alone
  // makes the walk report free space at the member's start, without calling the callback for it.
  for (int i = 7; i < 11; ++i) fake[i] = 0xFF;
  ImageBuilder b;
  b.component(0x4001, "cpu.bin", {9, 9}).rawComponent(fake);
  TestImage t(b);
  std::vector<Seen> seen;
  WalkResult r = walkAll(t.image(), seen);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(r.end, WalkEnd::FreeSpace);
  EXPECT_EQ(r.position, b.placed(1).offset);
}

// Junk is told apart from free space: the end is ChainEnd, and the position is the first junk
// byte.
TEST(ChainWalk, BytesThatAreNoHeaderEndTheChain) {
  std::vector<uint8_t> upperCase = testing::storedMember(0x4000, "x", {1});
  upperCase[3] = 'L';  // the walk wants "-lh" exactly
  for (const std::vector<uint8_t>& junk : {std::vector<uint8_t>(64, 0x00), upperCase}) {
    ImageBuilder b;
    b.component(0x4000, "a", {1}).rawComponent(junk);
    TestImage t(b);
    std::vector<Seen> seen;
    WalkResult r = walkAll(t.image(), seen);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(r.end, WalkEnd::ChainEnd);
    EXPECT_EQ(r.position, b.placed(1).offset);
  }
}

// The walk stops when fewer than 0x40 bytes would be left before areaLimit.
TEST(ChainWalk, AreaExhaustedNearTheLimit) {
  struct Case {
    int64_t endBeforeLimit;  // where the member ends, relative to areaLimit
    WalkEnd end;
  };
  for (Case c : {Case{-0x41, WalkEnd::FreeSpace}, Case{-0x40, WalkEnd::AreaExhausted},
                 Case{0, WalkEnd::AreaExhausted}}) {
    ImageBuilder b;
    const uint32_t limit = 0x30000;
    // Solves for the data size that puts the member's end at the wanted place, taking off the 26
    // header bytes of a one-letter name and the 3 bytes around header and data. For -0x41 this
    // gives 0x1FFA2.
    const uint32_t dataSize =
        static_cast<uint32_t>(limit + c.endBeforeLimit - 0x10000 - (25 + 1) - 3);
    b.component(0x4000, "a", std::vector<uint8_t>(dataSize, 0x11));
    TestImage t(b);
    ASSERT_EQ(t.image().areaLimit, limit);
    std::vector<Seen> seen;
    WalkResult r = walkAll(t.image(), seen);
    EXPECT_EQ(seen.size(), 1u);
    // With 0x41 bytes left the walk still reads the next header and finds free space; with exactly
    // 0x40 left it already ends as exhausted.
    EXPECT_EQ(r.end, c.end) << c.endBeforeLimit;
    EXPECT_EQ(r.position, limit + c.endBeforeLimit);
  }
}

TEST(ChainWalk, HugePackedSizeDoesNotWrap) {
  std::vector<uint8_t> hostile = testing::storedMember(0x4000, "x", {1});
  hostile[7] = 0xF0;
  // One step below the all-ones value that would mean free space. The member's length is
  // 0xFFFFFFF0 + 29 = 0x10000000D, so in 32 bits the next position would wrap to 0x1000D, 13 bytes
  // after the chain start. The expected result is one visit and a position held at UINT32_MAX.
  hostile[8] = hostile[9] = hostile[10] = 0xFF;  // 0xFFFFFFF0
  ImageBuilder b;
  b.rawComponent(hostile);
  TestImage t(b);
  std::vector<Seen> seen;
  WalkResult r = walkAll(t.image(), seen);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(r.end, WalkEnd::AreaExhausted);
  EXPECT_EQ(r.position, UINT32_MAX);
}

TEST(ChainWalk, HeaderPastTheEndOfTheFileReadsAsFreeSpace) {
  ImageBuilder b;
  TestImage t(b);
  uint8_t view[HEADER_VIEW_SIZE];
  // Only 10 bytes of the file remain here, so the read reports failure, yet it must still fill the
  // view, which is tested next and has no initial value.
  EXPECT_FALSE(readHeaderView(t.image(), t.image().imageSize - 10, view));
  EXPECT_TRUE(isFreeSpace(view));
  WalkResult r = walkChain(t.image(), t.image().imageSize + 100,
                           [](const ChainMember&) { return Step::Advance; });
  EXPECT_EQ(r.end, WalkEnd::FreeSpace);
}

TEST(ChainWalk, RereadSeesTheMemberThatMovedDownAndStopEndsTheWalk) {
  ImageBuilder b;
  b.component(0x4000, "logo", {1, 2, 3})
      .component(0x4080, "vga", {4, 5})
      .component(0x4003, "acpi", {6});
  TestImage t(b);
  std::vector<uint16_t> types;
  WalkResult r = walkChain(t.image(), t.image().chainStart, [&](const ChainMember& m) {
    types.push_back(m.typeCode);
    if (m.typeCode == 0x4000) {
      EXPECT_TRUE(removeComponent(t.image(), m.position, static_cast<uint32_t>(m.memberLength),
                                  t.image().areaLimit));
      // After the removal vga stands where logo was. Advancing by the old length would step over
      // it, so the same position has to be read again.
      return Step::Reread;
    }
    return m.typeCode == 0x4003 ? Step::Stop : Step::Advance;
  });
  EXPECT_EQ(types, (std::vector<uint16_t>{0x4000, 0x4080, 0x4003}));
  EXPECT_EQ(r.end, WalkEnd::Stopped);
  // The result points at the start of the member that stopped the walk: acpi, now right behind the
  // moved vga.
  EXPECT_EQ(r.position, b.placed(0).offset + b.placed(1).length);
}

TEST(ChainWalk, SlotNumbersAndLetters) {
  struct Case {
    uint16_t typeCode;
    int slot;
    char letter;
  };
  // The slot is the type code minus 0x4080 and may be negative. Slots 0 to 5 give '1' to '6', 6 to
  // 0x1F give 'A' to 'Z', 0x20 to 0x23 give 'A' to 'D' and 0x24 to 0x27 give '1' to '4'. Both ends
  // of each range are listed, with the neighbours -1 and 0x28, which have no letter and give 0.
  for (Case c : {Case{0x4080, 0, '1'}, Case{0x4085, 5, '6'}, Case{0x4086, 6, 'A'},
                 Case{0x409F, 0x1F, 'Z'}, Case{0x40A0, 0x20, 'A'}, Case{0x40A3, 0x23, 'D'},
                 Case{0x40A4, 0x24, '1'}, Case{0x40A7, 0x27, '4'}, Case{0x407F, -1, 0},
                 Case{0x40A8, 0x28, 0}, Case{0x4000, -0x80, 0}, Case{0x0000, -0x4080, 0}}) {
    EXPECT_EQ(slotNumber(c.typeCode), c.slot) << std::hex << c.typeCode;
    EXPECT_EQ(slotLetter(slotNumber(c.typeCode)), c.letter) << std::hex << c.typeCode;
  }
}

}  // namespace
}  // namespace torva::chain
