#include "cli/image_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/image_builder.h"

namespace torva::cli {
namespace {

TEST(ImageReport, KindWords) {
  struct Case {
    uint16_t typeCode;
    bool systemBios;
    const char* word;
  };
  const Case cases[] = {
      {0x5000, true, "system"},    {0x4000, false, "logo"},   {0x4001, false, "cpucode"},
      {0x4003, false, "acpi"},     {0x4012, false, "oem0"},   {0x4019, false, "oem7"},
      {0x4020, false, "logo2"},    {0x4028, false, "ros"},    {0x407F, false, "xgroup"},
      {0x4080, false, "vga"},      {0x4085, false, "vga"},    {0x4086, false, "pci"},
      {0x409F, false, "pci"},      {0x40A0, false, "isa"},    {0x40A7, false, "isa"},
      {0x40A8, false, "other"},    {0x8000, false, "other"},  {0x5000, false, "other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kindWord(c.typeCode, c.systemBios), c.word) << std::hex << c.typeCode;
  }
}

TEST(ImageReport, MicrocodeRecords) {
  const std::vector<uint8_t> valid = testing::microcodeRecord(
      {.revision = 0x2C, .date = 0x12312003, .signature = 0x0686, .flags = 0x08});
  const MicrocodeRecord record = readMicrocodeRecord(valid.data());
  EXPECT_TRUE(record.checksumValid);
  EXPECT_TRUE(record.shown);
  EXPECT_EQ(record.updateRevision, 0x2Cu);
  EXPECT_EQ(record.processorSignature, 0x0686u);
  EXPECT_EQ(record.processorFlags, 0x08u);
  EXPECT_EQ(microcodeDate(record.date), "2003-12-31");

  const std::vector<uint8_t> badSum = testing::microcodeRecord({.validChecksum = false});
  EXPECT_FALSE(readMicrocodeRecord(badSum.data()).checksumValid);
  EXPECT_FALSE(readMicrocodeRecord(badSum.data()).shown);
  // A zero header word keeps a record with a valid sum out of the listing.
  const std::vector<uint8_t> noDate = testing::microcodeRecord({.date = 0});
  EXPECT_TRUE(readMicrocodeRecord(noDate.data()).checksumValid);
  EXPECT_FALSE(readMicrocodeRecord(noDate.data()).shown);
}

TEST(ImageReport, ByteSumIsClippedToTheImage) {
  const std::vector<uint8_t> bytes = {0x80, 0x90, 0x01};
  EXPECT_EQ(byteSum(bytes, 0, 3), 0x11);
  EXPECT_EQ(byteSum(bytes, 1, 100), 0x91);
  EXPECT_EQ(byteSum(bytes, 2, 1), 0);
}

}  // namespace
}  // namespace torva::cli
