#include "chain/compaction.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/image_builder.h"
#include "support/image_fixture.h"

namespace torva::chain {
namespace {

using testing::ImageBuilder;
using testing::TestImage;

// The original image with [start, start + length) cut out, the bytes from there up to `end`
// moved down and 0xFF filling up to `fillEnd`.
std::vector<uint8_t> expectedAfterRemoval(const std::vector<uint8_t>& original, uint32_t start,
                                          uint32_t length, uint32_t end, uint32_t fillEnd) {
  std::vector<uint8_t> expected = original;
  std::copy(original.begin() + start + length, original.begin() + end, expected.begin() + start);
  std::fill(expected.begin() + (end - length), expected.begin() + fillEnd, 0xFF);
  return expected;
}

// Removes the member at `offset` as placement and release do: through a view of the image as it
// is, with the area ending at `limit`.
bool removeAt(image::BiosImage& image, uint32_t offset, uint32_t limit) {
  image.areaLimit = limit;
  const image::ChainView view = image::viewChain(image);
  for (size_t i = 0; i < view.members.size(); ++i) {
    if (view.members[i].offset == offset) return removeComponent(image, view, i);
  }
  ADD_FAILURE() << "no member at " << offset;
  return false;
}

TEST(Compaction, RemovingTheLastComponentErasesItUpToTheLimit) {
  ImageBuilder b;
  b.component(0x4000, "logo", testing::sampleData(5000))
      .component(0x4080, "vga", testing::sampleData(3000, 2));
  TestImage t(b);
  // Something other than 0xFF in the free space: the removal erases up to areaLimit.
  t.image().writeAt(0x20000, "\x12\x34", 2);
  std::vector<uint8_t> before = t.bytes();
  t.image().imageWritten = false;
  ASSERT_TRUE(removeAt(t.image(), b.placed(1).offset, b.areaLimit()));
  EXPECT_TRUE(t.image().imageWritten);
  EXPECT_EQ(t.bytes(),
            expectedAfterRemoval(before, b.placed(1).offset, b.placed(1).length,
                                 b.placed(1).offset + b.placed(1).length, b.areaLimit()));
}

TEST(Compaction, RemovingTheFirstOfThreeMovesTheOthersDown) {
  ImageBuilder b;
  b.component(0x4000, "logo", testing::sampleData(5000))
      .component(0x4080, "vga", testing::sampleData(3000, 2))
      .component(0x4003, "acpi", testing::sampleData(1000, 3));
  TestImage t(b);
  const testing::Placed first = b.placed(0);
  ASSERT_TRUE(removeAt(t.image(), first.offset, b.areaLimit()));
  std::vector<uint8_t> after = t.bytes();
  EXPECT_EQ(after, expectedAfterRemoval(t.original(), first.offset, first.length, b.chainEnd(),
                                        b.areaLimit()));
  // The second component now starts where the first did.
  EXPECT_TRUE(std::equal(after.begin() + first.offset,
                         after.begin() + first.offset + b.placed(1).length,
                         t.original().begin() + b.placed(1).offset));
}

TEST(Compaction, AFreshViewSeesTheMemberThatMovedDown) {
  ImageBuilder b;
  b.component(0x4000, "logo", {1, 2, 3})
      .component(0x4080, "vga", {4, 5})
      .component(0x4003, "acpi", {6});
  TestImage t(b);
  ASSERT_TRUE(removeAt(t.image(), b.placed(0).offset, b.areaLimit()));
  const image::ChainView view = image::viewChain(t.image());
  ASSERT_EQ(view.members.size(), 2u);
  EXPECT_EQ(view.members[0].offset, b.placed(0).offset);
  EXPECT_EQ(view.members[0].typeCode(), 0x4080);
  EXPECT_EQ(view.members[1].typeCode(), 0x4003);
  EXPECT_EQ(view.endOffset, b.chainEnd() - b.placed(0).length);
}

TEST(Compaction, ChainFillingTheAreaMovesUpToTheLimitOnly) {
  ImageBuilder b;
  const uint32_t limit = 0x30000;
  b.component(0x4000, "logo", testing::sampleData(4000));
  // The second component ends exactly at areaLimit, where the checksum page begins.
  const uint32_t rest =
      limit - 0x10000 -
      static_cast<uint32_t>(
          testing::storedMember(0x4000, "logo", testing::sampleData(4000)).size());
  b.component(0x4001, "big", testing::sampleData(rest - (25 + 3) - 3, 5));
  TestImage t(b);
  ASSERT_EQ(b.chainEnd(), limit);
  ASSERT_GT(b.placed(1).length, 0x10000u);  // moved in pieces
  ASSERT_TRUE(removeAt(t.image(), b.placed(0).offset, limit));
  EXPECT_EQ(t.bytes(), expectedAfterRemoval(t.original(), b.placed(0).offset, b.placed(0).length,
                                            limit, limit));
}

TEST(Compaction, ComponentRunningPastTheLimitIsCutThere) {
  ImageBuilder b;
  b.component(0x4000, "logo", testing::sampleData(4000))
      .component(0x4001, "big", testing::sampleData(0x21000, 5));  // overfull: ends past 0x30000
  TestImage t(b);
  ASSERT_GT(b.chainEnd(), b.areaLimit());
  ASSERT_TRUE(removeAt(t.image(), b.placed(0).offset, b.areaLimit()));
  EXPECT_EQ(t.bytes(), expectedAfterRemoval(t.original(), b.placed(0).offset, b.placed(0).length,
                                            b.areaLimit(), b.areaLimit()));
}

// Appending lets a component end up to 0x3F bytes past areaLimit; moving it down must keep its
// last bytes.
TEST(Compaction, ComponentEndingJustPastTheLimitMovesWhole) {
  ImageBuilder b;
  const uint32_t limit = 0x30000;
  const uint32_t overhang = 0x3F;
  b.component(0x4000, "logo", testing::sampleData(4000));
  const uint32_t rest =
      limit - 0x10000 -
      static_cast<uint32_t>(
          testing::storedMember(0x4000, "logo", testing::sampleData(4000)).size());
  b.component(0x4001, "big", testing::sampleData(rest - (25 + 3) - 3 + overhang, 5));
  TestImage t(b);
  ASSERT_EQ(b.chainEnd(), limit + overhang);
  ASSERT_TRUE(removeAt(t.image(), b.placed(0).offset, limit));
  EXPECT_EQ(t.bytes(), expectedAfterRemoval(t.original(), b.placed(0).offset, b.placed(0).length,
                                            b.chainEnd(), limit));
}

TEST(Compaction, BytesThatAreNoHeaderStayWhereTheyAre) {
  ImageBuilder b;
  b.component(0x4000, "logo", testing::sampleData(4000))
      .component(0x4080, "vga", testing::sampleData(300))
      .rawComponent(std::vector<uint8_t>(100, 0x00));
  TestImage t(b);
  const uint32_t junkAt = b.placed(2).offset;
  ASSERT_TRUE(removeAt(t.image(), b.placed(0).offset, b.areaLimit()));
  EXPECT_EQ(t.bytes(), expectedAfterRemoval(t.original(), b.placed(0).offset, b.placed(0).length,
                                            junkAt, junkAt));
}

TEST(Compaction, NothingIsWrittenPastTheEndOfTheFile) {
  ImageBuilder b;
  b.component(0x4000, "logo", testing::sampleData(4000))
      .component(0x4080, "vga", testing::sampleData(300));
  TestImage t(b);
  const uint32_t size = t.image().imageSize;
  // A hostile limit beyond the file, and a removal whose length reaches past it.
  ASSERT_TRUE(removeAt(t.image(), b.placed(0).offset, size + 0x10000));
  std::vector<uint8_t> after = t.bytes();
  ASSERT_EQ(after.size(), size);
  EXPECT_EQ(after, expectedAfterRemoval(t.original(), b.placed(0).offset, b.placed(0).length,
                                        b.chainEnd(), size));
  // A member near the end of the file whose length reaches far past it.
  std::vector<uint8_t> hostile = testing::storedMember(0x4000, "x", {1});
  const uint32_t packed = 0xFFFFFF00u - hostile[0] - 3;
  hostile[7] = static_cast<uint8_t>(packed);
  hostile[8] = static_cast<uint8_t>(packed >> 8);
  hostile[9] = static_cast<uint8_t>(packed >> 16);
  hostile[10] = static_cast<uint8_t>(packed >> 24);
  ASSERT_TRUE(t.image().writeAt(0x3FF00, hostile.data(), hostile.size()));
  t.image().chainStart = 0x3FF00;
  ASSERT_TRUE(removeAt(t.image(), 0x3FF00, size + 0x10000));
  after = t.bytes();
  ASSERT_EQ(after.size(), size);
  EXPECT_TRUE(
      std::all_of(after.begin() + 0x3FF00, after.end(), [](uint8_t v) { return v == 0xFF; }));
}

}  // namespace
}  // namespace torva::chain
