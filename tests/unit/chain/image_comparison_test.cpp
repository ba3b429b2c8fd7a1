#include "chain/image_comparison.h"

#include <gtest/gtest.h>

#include <vector>

namespace torva::chain {
namespace {

ComponentFacts component(uint32_t offset, uint16_t typeCode, std::vector<uint8_t> data,
                         const std::string& name = "x.rom") {
  ComponentFacts facts;
  facts.offset = offset;
  facts.typeCode = typeCode;
  facts.method = "-lh5-";
  facts.packedSize = static_cast<uint32_t>(data.size());
  facts.originalSize = static_cast<uint32_t>(data.size());
  facts.storedName = name;
  facts.family = image::slotFamilyOf(typeCode);
  facts.memberDigest = image::sha256(data);
  facts.data = std::move(data);
  return facts;
}

ComponentFacts optionRom(uint32_t offset, uint16_t typeCode, uint8_t device) {
  ComponentFacts facts = component(offset, typeCode, {0x55, 0xAA, device});
  facts.identity = image::PciIdentity{0x86, 0x80, device, 0x10};
  return facts;
}

TEST(ImageComparison, AnOptionRomWhoseSlotMovedIsMatchedByItsIdentity) {
  ImageFacts before;
  before.components = {optionRom(0x100, 0x4086, 1), optionRom(0x200, 0x4087, 2)};
  ImageFacts after;
  // The ROM of slot B is now in slot C; slot B holds a ROM of a new device.
  after.components = {optionRom(0x100, 0x4086, 1), optionRom(0x200, 0x4087, 3),
                      optionRom(0x300, 0x4088, 2)};
  const ImageComparison result = compareImages(before, after);
  ASSERT_EQ(result.components.size(), 2u);
  // Slot B is matched by slot first: the same slot, another ROM.
  EXPECT_EQ(result.components[0].change, ComponentChange::Changed);
  EXPECT_EQ(result.components[0].matchedBy, MatchedBy::Slot);
  EXPECT_EQ(result.components[0].after, 1u);
  // Slot C holds the old ROM's device, but that ROM is matched already: C is added.
  EXPECT_EQ(result.components[1].change, ComponentChange::Added);
  EXPECT_EQ(result.unchanged, 1u);

  // Without the new ROM in slot B, the old one is found in slot C by its identity.
  after.components = {optionRom(0x100, 0x4086, 1), optionRom(0x200, 0x4088, 2)};
  const ImageComparison moved = compareImages(before, after);
  ASSERT_EQ(moved.components.size(), 1u);
  EXPECT_EQ(moved.components[0].matchedBy, MatchedBy::PciIdentity);
  EXPECT_EQ(moved.components[0].change, ComponentChange::Changed);
  ASSERT_EQ(moved.components[0].fields.size(), 1u);
  EXPECT_EQ(moved.components[0].fields[0].field, Field::TypeCode);
  EXPECT_FALSE(moved.components[0].data);
}

TEST(ImageComparison, DataDifferencesCountTheLongerTail) {
  struct Case {
    std::vector<uint8_t> before, after;
    uint64_t first, count;
  } cases[] = {
      {{1, 2, 3, 4}, {1, 9, 3, 9}, 1, 2},
      {{1, 2, 3}, {1, 2, 3, 4, 5}, 3, 2},
      {{7, 2}, {1}, 0, 2},
  };
  for (const Case& c : cases) {
    ImageFacts before;
    before.components = {component(0x100, 0x4000, c.before)};
    ImageFacts after;
    after.components = {component(0x100, 0x4000, c.after)};
    const ImageComparison result = compareImages(before, after);
    ASSERT_EQ(result.components.size(), 1u);
    ASSERT_TRUE(result.components[0].data);
    EXPECT_EQ(result.components[0].data->firstDifference, c.first);
    EXPECT_EQ(result.components[0].data->differingBytes, c.count);
    EXPECT_EQ(result.components[0].data->before->sha256, image::sha256(c.before));
  }
}

TEST(ImageComparison, MovedUndecodableAndRepackedComponents) {
  ImageFacts before;
  before.components = {component(0x100, 0x4000, {1, 2}), component(0x200, 0x4003, {3})};
  ImageFacts after;
  after.components = {component(0x180, 0x4000, {1, 2}), component(0x200, 0x4003, {3})};
  after.components[1].memberDigest[0] ^= 1;  // packed anew, same data
  ImageComparison result = compareImages(before, after);
  ASSERT_EQ(result.components.size(), 2u);
  EXPECT_EQ(result.components[0].change, ComponentChange::Moved);
  EXPECT_EQ(result.components[1].change, ComponentChange::Changed);
  EXPECT_TRUE(result.components[1].memberBytesDiffer);

  // A side that cannot be decoded is a data change with no digest on that side.
  after.components[1].data.reset();
  result = compareImages(before, after);
  ASSERT_TRUE(result.components[1].data);
  EXPECT_TRUE(result.components[1].data->before);
  EXPECT_FALSE(result.components[1].data->after);
  EXPECT_FALSE(result.components[1].memberBytesDiffer);
}

TEST(ImageComparison, ImageLevelDifferences) {
  std::vector<uint8_t> oldBytes(0x100, 0xAA);
  std::vector<uint8_t> newBytes = oldBytes;
  newBytes[0x05] = 0;                   // outside the area
  newBytes[0x06] = 0;                   // and the next: one range
  newBytes[0x40] = 0;                   // inside the area [0x20, 0x80)
  newBytes[0x90] = newBytes[0x91] = 0;  // the checksum bytes: reported on their own
  newBytes[0xA0] = 0;                   // in the boot-block VGA room: reported on its own
  newBytes[0xF0] = 0;
  newBytes[0xF9] = 0;  // 8 equal bytes after 0xF0: the same range
  MicrocodeRecord record;
  record.processorSignature = 0x686;
  MicrocodeRecord other = record;
  other.updateRevision = 2;
  ImageFacts before;
  before.bytes = oldBytes;
  before.areaStart = 0x20;
  before.areaLimit = 0x80;
  before.checksumOffset = 0x90;
  before.bootVgaRoom = std::make_pair(0xA0u, 0xB0u);
  before.microcode = {{MicrocodeSource::Component, 0, record},
                      {MicrocodeSource::Component, 0x800, record}};
  ImageFacts after = before;
  after.bytes = newBytes;
  after.microcode = {{MicrocodeSource::Component, 0, record},
                     {MicrocodeSource::Component, 0x800, other}};
  after.freeSpace = -5;
  const ImageComparison result = compareImages(before, after);
  ASSERT_EQ(result.outsideArea.size(), 2u);
  EXPECT_EQ(result.outsideArea[0].offset, 0x05u);
  EXPECT_EQ(result.outsideArea[0].length, 2u);
  EXPECT_EQ(result.outsideArea[0].differing, 2u);
  EXPECT_EQ(result.outsideArea[1].offset, 0xF0u);
  EXPECT_EQ(result.outsideArea[1].length, 10u);
  EXPECT_EQ(result.outsideArea[1].differing, 2u);
  ASSERT_TRUE(result.checksum);
  EXPECT_EQ(result.checksum->after, (std::array<uint8_t, 2>{0, 0}));
  ASSERT_TRUE(result.freeSpace);
  EXPECT_EQ(result.freeSpace->after, -5);
  // One of the two equal records is gone, the other revision is new.
  ASSERT_EQ(result.microcodeRemoved.size(), 1u);
  EXPECT_EQ(result.microcodeRemoved[0].record.updateRevision, 0u);
  ASSERT_EQ(result.microcodeAdded.size(), 1u);
  EXPECT_EQ(result.microcodeAdded[0].record.updateRevision, 2u);
  EXPECT_FALSE(result.size);
  EXPECT_FALSE(result.same());
  EXPECT_TRUE(compareImages(before, before).same());
}

}  // namespace
}  // namespace torva::chain
