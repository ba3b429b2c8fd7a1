/*
 * Checks how the chain of members in an image is walked, decoded and ended. ImageBuilder lays out
 * members and remembers where it placed them, TestImage opens the result, and viewChain returns
 * the members found together with the reason and offset at which the walk stopped. The tests
 * compare that with the builder's own record. Several of them damage a header or put a member
 * close to the area limit to reach one particular ending.
 */
#include "image/chain_view.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/image_builder.h"
#include "support/image_fixture.h"

namespace torva::image {
namespace {

using testing::ImageBuilder;
using testing::TestImage;

struct Seen {
  uint32_t position;
  uint64_t length;
  uint16_t typeCode;
};

// The members of the walk over the area, and where and why it ended.
struct Walk {
  std::vector<Seen> seen;
  WalkEnd end;
  uint32_t position;
};

// Copies the end reason and offset out of the view and flattens the members inside the area.
// Members beyond the area are left out, so seen.size() counts the area alone.
Walk walkAll(const BiosImage& image) {
  const ChainView view = viewChain(image);
  Walk walk{{}, view.end, view.endOffset};
  for (const ChainMember& m : view.inArea())
    walk.seen.push_back({m.offset, m.length, m.typeCode()});
  return walk;
}

TEST(ChainView, VisitsEveryMemberAndEndsAtFreeSpace) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", testing::sampleData(3000))
      .component(0x4080, "vga.rom", testing::sampleData(700, 2), testing::Method::Stored, 0x12)
      .component(0x4003, "acpi.aml", testing::sampleData(90, 3));
  TestImage t(b);
  const Walk r = walkAll(t.image());
  const std::vector<Seen>& seen = r.seen;
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].position, b.placed(i).offset);
    EXPECT_EQ(seen[i].length, b.placed(i).length);
    EXPECT_EQ(seen[i].typeCode, b.placed(i).typeCode);
  }
  EXPECT_EQ(r.end, WalkEnd::FreeSpace);
  EXPECT_EQ(r.position, b.chainEnd());
}

TEST(ChainView, DecodesHeaderFields) {
  ImageBuilder b;
  b.component(0x4080, "vga.rom", testing::sampleData(700), testing::Method::Stored, 0x1234);
  TestImage t(b);
  const ChainView view = viewChain(t.image());
  ASSERT_EQ(view.members.size(), 1u);
  const ChainMember& got = view.members[0];
  // The header length is 25 plus the name length, and "vga.rom" has 7 characters.
  EXPECT_EQ(got.header.headerLength, 25 + 7);
  EXPECT_EQ(got.header.packedSize, 700u);
  EXPECT_EQ(got.header.originalSize, 700u);
  EXPECT_EQ(got.header.loadOffset, 0x1234);
  EXPECT_EQ(got.typeCode(), 0x4080);
  EXPECT_EQ(got.header.nameLength, 7);
  EXPECT_TRUE(got.header.stored);
  // The 3 stands for the two leading bytes that the header length leaves out and one byte after
  // the data, 735 bytes in total.
  EXPECT_EQ(got.length, 25u + 7 + 3 + 700);
  EXPECT_EQ(got.family, SlotFamily::Vga);
  EXPECT_EQ(got.slot, 0);
  EXPECT_EQ(printableName(storedNameBytes(t.image(), got)), "vga.rom");
  const lzh::HeaderParse parsed = parseHeader(t.image(), got);
  ASSERT_TRUE(parsed.header);
  EXPECT_EQ(parsed.header->name, "vga.rom");
}

TEST(ChainView, EmptyChainEndsAtOnce) {
  ImageBuilder b;
  TestImage t(b);
  const Walk r = walkAll(t.image());
  const std::vector<Seen>& seen = r.seen;
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(r.end, WalkEnd::FreeSpace);
  EXPECT_EQ(r.position, 0x10000u);
}

TEST(ChainView, AllOnesPackedSizeIsFreeSpaceWhateverTheMethod) {
  std::vector<uint8_t> fake = testing::storedMember(0x4000, "x", {1, 2, 3});
  // Bytes 7 to 10 hold the packed size. With all four at 0xFF the place counts as free space, even
  // though a valid method text still stands before them.
  for (int i = 7; i < 11; ++i) fake[i] = 0xFF;
  ImageBuilder b;
  b.component(0x4001, "cpu.bin", {9, 9}).rawComponent(fake);
  TestImage t(b);
  const Walk r = walkAll(t.image());
  const std::vector<Seen>& seen = r.seen;
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(r.end, WalkEnd::FreeSpace);
  EXPECT_EQ(r.position, b.placed(1).offset);
}

TEST(ChainView, BytesThatAreNoHeaderEndTheChain) {
  std::vector<uint8_t> upperCase = testing::storedMember(0x4000, "x", {1});
  upperCase[3] = 'L';  // the walk wants "-lh" exactly
  // The zero block has a packed size of 0, not all ones, so it ends the chain as bytes without a
  // header and not as free space.
  for (const std::vector<uint8_t>& junk : {std::vector<uint8_t>(64, 0x00), upperCase}) {
    ImageBuilder b;
    b.component(0x4000, "a", {1}).rawComponent(junk);
    TestImage t(b);
    const Walk r = walkAll(t.image());
    const std::vector<Seen>& seen = r.seen;
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(r.end, WalkEnd::ChainEnd);
    EXPECT_EQ(r.position, b.placed(1).offset);
  }
}

// The walk stops when fewer than 0x40 bytes would be left before areaLimit.
TEST(ChainView, AreaExhaustedNearTheLimit) {
  struct Case {
    int64_t endBeforeLimit;  // where the member ends, relative to areaLimit
    WalkEnd end;
  };
  // With 0x41 bytes left before the limit the walk still looks at the next place and finds free
  // space; with 0x40 left, or none, it stops as exhausted.
  for (Case c : {Case{-0x41, WalkEnd::FreeSpace}, Case{-0x40, WalkEnd::AreaExhausted},
                 Case{0, WalkEnd::AreaExhausted}}) {
    ImageBuilder b;
    const uint32_t limit = 0x30000;
    // Solves the member length for its data: the chain starts at 0x10000, the header takes 25 + 1
    // for the name "a", and 3 more bytes surround header and data. Ending exactly at the limit
    // takes 0x20000 - 29 = 131043 data bytes.
    const uint32_t dataSize =
        static_cast<uint32_t>(limit + c.endBeforeLimit - 0x10000 - (25 + 1) - 3);
    b.component(0x4000, "a", std::vector<uint8_t>(dataSize, 0x11));
    TestImage t(b);
    ASSERT_EQ(t.image().areaLimit, limit);
    const Walk r = walkAll(t.image());
    const std::vector<Seen>& seen = r.seen;
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(r.end, c.end) << c.endBeforeLimit;
    EXPECT_EQ(r.position, limit + c.endBeforeLimit);
  }
}

TEST(ChainView, HugePackedSizeDoesNotWrap) {
  std::vector<uint8_t> hostile = testing::storedMember(0x4000, "x", {1});
  hostile[7] = 0xF0;
  // Just below the all-ones mark, so it is taken as a real size.
  hostile[8] = hostile[9] = hostile[10] = 0xFF;  // 0xFFFFFFF0
  ImageBuilder b;
  b.rawComponent(hostile);
  TestImage t(b);
  const Walk r = walkAll(t.image());
  const std::vector<Seen>& seen = r.seen;
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(r.end, WalkEnd::AreaExhausted);
  // Start plus length passes 32 bits, so the end offset stays at the largest value instead of
  // wrapping to a low offset inside the image.
  EXPECT_EQ(r.position, UINT32_MAX);
}

TEST(ChainView, HeaderPastTheEndOfTheImageReadsAsFreeSpace) {
  ImageBuilder b;
  TestImage t(b);
  // Ten bytes before the end, the last byte of the packed size field (byte 10 of the header) falls
  // just outside the image.
  EXPECT_TRUE(readFields(t.image(), t.image().imageSize - 10).isFreeSpace());
  t.image().chainStart = t.image().imageSize + 100;
  const ChainView view = viewChain(t.image());
  EXPECT_TRUE(view.members.empty());
  EXPECT_EQ(view.end, WalkEnd::FreeSpace);
}

// Release and extract reach the members beyond the area too; the walk over them ends at free
// space, bytes that are no header, or the end of the image.
TEST(ChainView, MembersBeyondTheAreaAreSeenApart) {
  ImageBuilder b;
  const uint32_t limit = 0x30000;
  // The first member ends at 0x30000 - 0x20 + 29 = 0x2FFFD, so the second starts 3 bytes before
  // the limit and lies across it.
  b.component(0x4000, "a", std::vector<uint8_t>(limit - 0x10000 - 0x20, 0x11))
      .component(0x4001, "b", {1, 2, 3});
  TestImage t(b);
  ASSERT_EQ(t.image().areaLimit, limit);
  const ChainView view = viewChain(t.image());
  EXPECT_EQ(view.areaCount, 1u);
  ASSERT_EQ(view.members.size(), 2u);
  EXPECT_EQ(view.members[1].typeCode(), 0x4001);
  EXPECT_EQ(view.end, WalkEnd::AreaExhausted);
  // endOffset is where the walk over the area stopped, lastOffset where the walk over the further
  // members did. They differ here by the length of the second member.
  EXPECT_EQ(view.endOffset, b.placed(1).offset);
  EXPECT_EQ(view.lastOffset, b.chainEnd());
  EXPECT_TRUE(view.lastFields.isFreeSpace());
}

TEST(ChainView, StoredNamesAreMadeSafeForATerminal) {
  const std::vector<uint8_t> name = {'a', 0x1B, '[', 'b', 0x7F, 0, 'c'};
  // Escape and delete each become a question mark, and the zero byte ends the name, so the final
  // 'c' is dropped.
  EXPECT_EQ(printableName(name), "a?[b?");
}

}  // namespace
}  // namespace torva::image
