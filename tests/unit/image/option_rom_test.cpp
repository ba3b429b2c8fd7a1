/*
 * Checks that pciIdentity() follows the 16-bit pointer at offset 0x18 of an option ROM and returns
 * the four vendor and device bytes that start 4 bytes past it. The rom() helper builds the images,
 * and the tests vary size and pointer until those bytes no longer fit. A result of nullopt stands
 * for an identity that can't be read in full.
 */
#include "image/option_rom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace torva::image {
namespace {

// A ROM of `size` bytes whose word at 0x18 is `pointer`, with "PCIR", vendor 0x1234 and device
// 0x1111 at the pointer when they fit.
std::vector<uint8_t> rom(size_t size, uint16_t pointer) {
  std::vector<uint8_t> bytes(size, 0xCC);
  bytes[0] = 0x55;
  bytes[1] = 0xAA;
  if (size >= 0x1A) {
    bytes[0x18] = static_cast<uint8_t>(pointer);
    bytes[0x19] = static_cast<uint8_t>(pointer >> 8);
  }
  const uint8_t structure[] = {'P', 'C', 'I', 'R', 0x34, 0x12, 0x11, 0x11};
  // Writing stops at the end of the buffer: size 0x9C00 with pointer 0x9BFA leaves room for six
  // bytes, "PCIR" and the vendor, but not the device.
  for (size_t i = 0; i < sizeof structure && pointer + i < size; ++i) {
    bytes[pointer + i] = structure[i];
  }
  return bytes;
}

TEST(OptionRom, FindsThePciStructureWhereverThePointerPlacesIt) {
  constexpr PciIdentity ID = {0x34, 0x12, 0x11, 0x11};
  struct Case {
    const char* what;
    size_t size;
    uint16_t pointer;
    std::optional<PciIdentity> expected;
  } cases[] = {
      {"inside the first 32 KB", 0x8000, 0x40, ID},
      {"past 32 KB, as in a real VGA BIOS", 0x9C00, 0x99DC, ID},
      {"the farthest pointer, structure ending at the last byte", 0x10007, 0xFFFF, ID},
      {"identity bytes cut off by the end of the ROM", 0x9C00, 0x9BFA, std::nullopt},
      {"pointer past the end", 0x9C00, 0xA000, std::nullopt},
      {"too short to hold the pointer", 0x19, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pciIdentity(rom(c.size, c.pointer)), c.expected) << c.what;
  }
}

TEST(OptionRom, ReadsWhateverThePointerDesignatesWithoutASignature) {
  std::vector<uint8_t> bytes = rom(0x200, 0x100);
  bytes[0x100] = 0;  // no "PCIR"
  EXPECT_EQ(pciIdentity(bytes), (PciIdentity{0x34, 0x12, 0x11, 0x11}));
}

}  // namespace
}  // namespace torva::image
