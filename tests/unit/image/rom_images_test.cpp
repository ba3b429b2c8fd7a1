/*
 * Checks how romImages() walks the images packed one after the other in an expansion ROM, and what
 * it reports for each. romImage() builds a single image from an ImageShape, joined() concatenates
 * several, and some tests damage bytes afterwards. The walk moves on by the image length in the
 * PCI data structure and ends at an image marked last, at a length of zero, where no 55 AA follows
 * or at a fixed bound. An image without usable PCI data is still listed, but nothing after it can
 * be located.
 */
#include "image/rom_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace torva::image {
namespace {

// The defaults describe a complete one-block network ROM, so a test names just the fields it
// varies. Designated initializers must follow the declaration order of these fields.
struct ImageShape {
  uint16_t blocks = 1;  // image length and size byte, in 512-byte blocks
  uint16_t vendor = 0x8086;
  uint16_t device = 0x100E;
  uint32_t classCode = 0x020000;
  uint8_t codeType = CODE_TYPE_PC_AT;
  bool last = true;
  bool pciData = true;
};

// One image: 0x55 0xAA, its size byte, a PCI data structure at 0x40 (unless left out) and, for
// an EFI image, the EFI header of an x64 boot-services driver.
std::vector<uint8_t> romImage(const ImageShape& shape) {
  std::vector<uint8_t> bytes(size_t{shape.blocks} * 512, 0);
  bytes[0] = 0x55;
  bytes[1] = 0xAA;
  bytes[2] = static_cast<uint8_t>(shape.blocks);
  if (shape.codeType == CODE_TYPE_EFI) {
    // Fields are little-endian: the signature 0x0EF1 at offset 4, subsystem 0x0B at 8 and machine
    // type 0x8664 at 0xA.
    const uint8_t efi[] = {0xF1, 0x0E, 0, 0, 0x0B, 0, 0x64, 0x86, 0, 0};
    std::memcpy(&bytes[4], efi, sizeof efi);
  }
  if (!shape.pciData) return bytes;
  // The high byte of the pointer, at 0x19, keeps the zero from the fill, which gives 0x0040.
  bytes[0x18] = 0x40;
  uint8_t* p = &bytes[0x40];
  std::memcpy(p, "PCIR", 4);
  p[4] = static_cast<uint8_t>(shape.vendor);
  p[5] = static_cast<uint8_t>(shape.vendor >> 8);
  p[6] = static_cast<uint8_t>(shape.device);
  p[7] = static_cast<uint8_t>(shape.device >> 8);
  p[0x0D] = static_cast<uint8_t>(shape.classCode);
  p[0x0E] = static_cast<uint8_t>(shape.classCode >> 8);
  p[0x0F] = static_cast<uint8_t>(shape.classCode >> 16);
  // This length is separate from the size byte at offset 2, so a test can clear one and leave the
  // other.
  p[0x10] = static_cast<uint8_t>(shape.blocks);
  p[0x11] = static_cast<uint8_t>(shape.blocks >> 8);
  p[0x14] = shape.codeType;
  p[0x15] = shape.last ? 0x80 : 0x00;
  return bytes;
}

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& images) {
  std::vector<uint8_t> rom;
  for (const auto& image : images) rom.insert(rom.end(), image.begin(), image.end());
  return rom;
}

TEST(RomImages, ALegacyAndAnEfiImageOneAfterTheOther) {
  const std::vector<uint8_t> rom =
      joined({romImage({.blocks = 3, .last = false}),
              romImage({.blocks = 2, .codeType = CODE_TYPE_EFI, .last = true})});
  // The first image spans 3 * 512 = 0x600 bytes, so the second starts there and its PCI data lies
  // at 0x640. Reported offsets count from the start of the ROM, although the pointer inside an
  // image counts from that image.
  const std::vector<RomImage> images = romImages(rom);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].offset, 0u);
  EXPECT_EQ(images[0].codeType, CODE_TYPE_PC_AT);
  EXPECT_FALSE(images[0].efi);
  EXPECT_EQ(images[0].imageLength, 3u * 512);
  EXPECT_EQ(images[1].offset, 3u * 512);
  EXPECT_EQ(images[1].pciDataOffset, 3u * 512 + 0x40);
  EXPECT_EQ(images[1].vendorId, 0x8086);
  EXPECT_EQ(images[1].deviceId, 0x100E);
  EXPECT_EQ(images[1].classCode, 0x020000u);
  ASSERT_TRUE(images[1].efi);
  EXPECT_EQ(images[1].efi->machineType, 0x8664);
  EXPECT_EQ(images[1].efi->subsystem, 11);
  EXPECT_TRUE(images[1].last);
}

TEST(RomImages, TheWalkEndsWhereTheImagesDo) {
  const std::vector<uint8_t> notLast = romImage({.blocks = 1, .last = false});
  std::vector<uint8_t> noLength = romImage({.last = false});
  // Clearing the low byte is enough, as the high byte of a one-block length is already zero.
  noLength[0x40 + 0x10] = 0;
  std::vector<uint8_t> noPcir = romImage({});
  noPcir[0x40] = 'X';
  std::vector<uint8_t> pointerPastEnd = romImage({});
  // The pointer becomes 0xFF40, far beyond the 512 bytes of this image.
  pointerPastEnd[0x19] = 0xFF;
  struct Case {
    const char* what;
    std::vector<uint8_t> rom;
    size_t images;
    bool firstHasPciData;
  } cases[] = {
      {"no 55 AA at the start", std::vector<uint8_t>(512, 0), 0, false},
      {"too short for the PCI pointer", {0x55, 0xAA, 1}, 0, false},
      {"an ISA ROM without PCI data", romImage({.pciData = false}), 1, false},
      {"a structure without PCIR", noPcir, 1, false},
      {"a pointer past the end", pointerPastEnd, 1, false},
      {"an image length of 0, not marked last", noLength, 1, true},
      {"not last, but nothing follows", notLast, 1, true},
      {"not last, followed by bytes without 55 AA", joined({notLast, std::vector<uint8_t>(512)}), 1,
       true},
      {"every image not last: the walk's bound", joined(std::vector(40, notLast)), 16, true},
  };
  // The final case joins 40 valid images and expects 16, so a ROM with no last mark can't prolong
  // the walk beyond that bound.
  for (const Case& c : cases) {
    const std::vector<RomImage> images = romImages(c.rom);
    EXPECT_EQ(images.size(), c.images) << c.what;
    // The rejected ROMs give an empty list, which has no first element to inspect.
    if (!images.empty()) {
      EXPECT_EQ(images[0].hasPciData, c.firstHasPciData) << c.what;
    }
  }
}

// Unknown codes turn into hexadecimal text instead of an empty name, with the word "type" in front
// for code types but not for machines.
TEST(RomImages, CodeTypesAndMachinesAreNamed) {
  EXPECT_EQ(codeTypeName(0), "x86 PC-AT");
  EXPECT_EQ(codeTypeName(3), "EFI");
  EXPECT_EQ(codeTypeName(0x42), "type 0x42");
  EXPECT_EQ(efiMachineName(0x8664), "x64");
  EXPECT_EQ(efiMachineName(0xAA64), "AArch64");
  EXPECT_EQ(efiMachineName(0x1234), "0x1234");
}

}  // namespace
}  // namespace torva::image
