/*
 * Checks how a processor signature is split into family, model, stepping and type, how it is
 * written as text, and how a flags byte becomes a list of platform numbers.
 */
#include "chain/microcode_cpu.h"

#include <gtest/gtest.h>

namespace torva::chain {
namespace {

TEST(MicrocodeCpu, DecodesTheSignatureWithItsExtendedFields) {
  struct Case {
    uint32_t signature;
    uint32_t family, model, stepping, type;
    const char* text;
  } cases[] = {
      {0x00000686, 6, 0x08, 6, 0, "06-08-06"},
      {0x000906EA, 6, 0x9E, 0xA, 0, "06-9E-0A"},   // extended model for family 6
      {0x00000F29, 0xF, 0x02, 9, 0, "0F-02-09"},   // family 0xF, no extension
      {0x00100F22, 0x10, 0x02, 2, 0, "10-02-02"},  // extended family added to 0xF
      {0x00020652, 6, 0x25, 2, 0, "06-25-02"},
      {0x00031652, 6, 0x35, 2, 1, "06-35-02"},  // an OverDrive processor
      {0x00010543, 5, 0x04, 3, 0, "05-04-03"},  // no extended model below family 6
  };
  for (const Case& c : cases) {
    // In 0x000906EA the low digits give stepping A, model E and family 6; the extended model 9
    // goes in front of the model, giving 0x9E. In 0x00100F22 the extended family 1 is added to
    // 0xF, giving 0x10. In 0x00010543 the extended model 1 is ignored because the family is 5.
    const CpuSignature cpu = decodeCpuSignature(c.signature);
    EXPECT_EQ(cpu.family, c.family) << std::hex << c.signature;
    EXPECT_EQ(cpu.model, c.model) << std::hex << c.signature;
    EXPECT_EQ(cpu.stepping, c.stepping) << std::hex << c.signature;
    EXPECT_EQ(cpu.processorType, c.type) << std::hex << c.signature;
    EXPECT_EQ(cpuSignatureText(cpu), c.text);
  }
}

TEST(MicrocodeCpu, PlatformIdsAreTheSetBitsOfTheLowByte) {
  EXPECT_EQ(platformIds(0x01), (std::vector<unsigned>{0}));
  // 0x12 is binary 10010, so bits 1 and 4 are set. Bits above the low byte, as in 0xFF00, give no
  // platform.
  EXPECT_EQ(platformIds(0x12), (std::vector<unsigned>{1, 4}));
  EXPECT_EQ(platformIds(0xFF00), (std::vector<unsigned>{}));
  EXPECT_EQ(platformIds(0x80), (std::vector<unsigned>{7}));
}

}  // namespace
}  // namespace torva::chain
