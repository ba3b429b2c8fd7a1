/*
 * Checks the word that kindWord gives for a type code and the date text that microcodeDate makes
 * from a packed number.
 */
#include "cli/image_report.h"

#include <gtest/gtest.h>

#include <vector>

namespace torva::cli {
namespace {

TEST(ImageReport, KindWords) {
  struct Case {
    uint16_t typeCode;
    bool systemBios;
    const char* word;
  };
  // Codes at both ends of a range fix its limits, such as 0x4085 for vga and 0x4086 for pci.
  // 0x5000 is "system" only with the flag set.
  const Case cases[] = {
      {0x5000, true, "system"}, {0x4000, false, "logo"},  {0x4001, false, "cpucode"},
      {0x4003, false, "acpi"},  {0x4012, false, "oem0"},  {0x4019, false, "oem7"},
      {0x4020, false, "logo2"}, {0x4028, false, "ros"},   {0x407F, false, "xgroup"},
      {0x4080, false, "vga"},   {0x4085, false, "vga"},   {0x4086, false, "pci"},
      {0x409F, false, "pci"},   {0x40A0, false, "isa"},   {0x40A7, false, "isa"},
      {0x40A8, false, "other"}, {0x8000, false, "other"}, {0x5000, false, "other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kindWord(c.typeCode, c.systemBios), c.word) << std::hex << c.typeCode;
  }
}

TEST(ImageReport, MicrocodeDates) {
  // The hex digits read as month, day and year: 12, 31, 2003.
  EXPECT_EQ(microcodeDate(0x12312003), "2003-12-31");
  EXPECT_EQ(microcodeDate(0x06142001), "2001-06-14");
}

}  // namespace
}  // namespace torva::cli
