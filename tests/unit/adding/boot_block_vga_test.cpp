/*
 * Checks how addBootBlockVga fills the boot-block VGA room of an image, with one parameterised
 * test over a table of marker positions and ROM sizes. Each case builds an image, opens a ROM file
 * and calls the function with a PreparedInput filled in by hand. The whole image is then compared
 * with an expected copy, so a stray write outside the room fails just like a wrong byte inside it.
 */
#include "adding/boot_block_vga.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/run_fixture.h"

namespace torva::adding {
namespace {

using testing::ImageBuilder;
using testing::RunFixture;

// Relative to topBase and exclusive: the usable room runs from 16 bytes after the marker up to
// here.
constexpr uint32_t ROOM_END = 0x1E000;

struct RoomCase {
  const char* name;
  std::optional<uint32_t> marker;  // relative to topBase; none: the image has no room
  uint8_t sizeByte;
  size_t fileLength;  // bytes of the ROM file
  bool written;
};

std::vector<uint8_t> vgaRom(uint8_t sizeByte, size_t fileLength) {
  std::vector<uint8_t> rom(fileLength);
  // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a copy that starts
  // a few bytes off is noticed.
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 13 + 1);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = sizeByte;
  return rom;
}

class BootBlockVga : public ::testing::TestWithParam<RoomCase> {};

TEST_P(BootBlockVga, FillsTheRoomOrRefuses) {
  const RoomCase& c = GetParam();
  ImageBuilder b(0x60000);
  if (c.marker) b.bootBlockVga(*c.marker, std::vector<uint8_t>(0x400, 0x11));  // an older ROM
  RunFixture f(b);
  f.option(image::OptionKind::Btvga, 0, {"/btvga", "vga.rom"});
  const std::vector<uint8_t> rom = vgaRom(c.sizeByte, c.fileLength);
  f.dir().write("vga.rom", rom);
  chain::PreparedInput prepared;
  prepared.input = platform::File::open("vga.rom", platform::OpenMode::Read);
  prepared.input->seek(5);  // handed over positioned anywhere
  prepared.romSize = c.sizeByte * 512u;

  const chain::ActionOutcome outcome = addBootBlockVga(f.ctx(), f.request(), prepared);

  const std::vector<uint8_t>& before = f.testImage().original();
  const std::vector<uint8_t> after = f.bytes();
  // A room too small for the ROM and an image without the room are failures that change nothing.
  EXPECT_EQ(outcome, c.written ? chain::ActionOutcome::Done : chain::ActionOutcome::Failed);
  if (!c.written) {
    EXPECT_EQ(after, before);
    EXPECT_EQ(f.out(), c.marker ? "image.bin have not enough space for adding ROM.\n\n"
                                : "WARNING : image.bin has no boot-block VGA room: the VGA ROM "
                                  "was not added.\n");
    return;
  }
  EXPECT_EQ(f.out(), "Adding vga.rom into BootBlock ..... Success\n");
  const uint32_t slot = b.topBase() + *c.marker + 16;
  std::vector<uint8_t> expected = before;
  for (uint32_t i = slot; i < b.topBase() + ROOM_END; ++i) {
    const size_t k = i - slot;
    // Both limits count. A size byte of 2 takes 1024 bytes of a 0x900-byte file, and a file
    // shorter than its declared size is followed by 0xFF. The fill also has to erase what the
    // older ROM left behind.
    expected[i] = k < prepared.romSize && k < rom.size() ? rom[k] : 0xFF;
  }
  EXPECT_EQ(after, expected);
}

// With the marker at 0x1C000 the slot starts at 0x1C010 and holds 0x1FF0 bytes: 0x0F blocks
// (0x1E00) fit, while 0x10 blocks (0x2000) are 16 bytes too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootBlockVga,
    ::testing::Values(RoomCase{"fits", 0x1C000, 0x0F, 0x1E00, true},
                      RoomCase{"oneBlockTooMany", 0x1C000, 0x10, 0x2000, false},
                      RoomCase{"sizeByteZero", 0x1C000, 0x00, 0x200, true},
                      RoomCase{"fileShorterThanSizeByte", 0x1C000, 0x0F, 0x900, true},
                      RoomCase{"fileLongerThanSizeByte", 0x1D000, 0x02, 0x900, true},
                      RoomCase{"roomSmallerThanOneBlock", 0x1DF00, 0x01, 0x200, false},
                      RoomCase{"markerAtRoomEnd", 0x1E000, 0x01, 0x200, false},
                      RoomCase{"noMarker", std::nullopt, 0x01, 0x200, false}),
    [](const ::testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torva::adding
