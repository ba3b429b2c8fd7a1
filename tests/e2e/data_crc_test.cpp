// Components whose data fails its CRC check: extract writes them and ends with status 1, the
// placement scan and the listing warn and go on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/test_material.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* IMAGE = "bios.bin";

std::string joined(std::string text) {
  std::erase(text, '\n');
  return text;
}

// A stored VGA ROM member whose data has one bit flipped after its CRC was taken.
Bytes flippedVgaMember(const Bytes& rom, size_t at) {
  Bytes member = storedMember(0x4080, "video.bin", rom);
  member[size_t{member[0]} + 2 + at] ^= 0x10;
  return member;
}

// A compressed member whose header CRC is wrong (its header sum made right).
Bytes wrongCrcMember(uint16_t typeCode, const std::string& name, const Bytes& data) {
  Bytes member = compressedMember(typeCode, name, data);
  const size_t h = member[0];
  member[h - 3] ^= 0x5A;
  uint8_t sum = 0;
  for (size_t i = 2; i < h + 2; ++i) sum = static_cast<uint8_t>(sum + member[i]);
  member[1] = sum;
  return member;
}

TEST(DataCrc, ExtractWritesTheDataWarnsAndEndsWithStatus1) {
  const Bytes rom = optionRom(32, 0x1234, 0x1111);
  const Bytes member = flippedVgaMember(rom, 15331);
  Bytes flipped = rom;
  flipped[15331] ^= 0x10;
  ImageBuilder b;
  b.rawComponent(member);
  ScratchDir dir;
  const Bytes original = b.build();
  dir.write(IMAGE, original);

  const ToolRun run = runTool(TORVA_BINARY, dir, {IMAGE, "/vga", "extract"}, "out.bin\n");
  EXPECT_EQ(run.status, 1) << run.out;
  const std::string text = joined(run.out);
  // On a line of its own after the prompt.
  char warning[96];
  std::snprintf(warning, sizeof warning,
                "WARNING : CRC error in VGA ROM[1] \"video.bin\": data %04Xh, header %04Xh.\n",
                crc16(flipped), crc16(rom));
  EXPECT_NE(run.out.find(std::string("(video.bin) \n") + warning), std::string::npos) << run.out;
  EXPECT_NE(text.find("[VGA-1] ROM is extracted to out.bin"), std::string::npos) << run.out;
  EXPECT_EQ(dir.read("out.bin"), flipped);
  EXPECT_EQ(dir.read(IMAGE), original);

  // With /err the option is also named in the report.
  const ToolRun reported =
      runTool(TORVA_BINARY, dir, {"/err", IMAGE, "/vga", "extract"}, "again.bin\n");
  EXPECT_EQ(reported.status, 1);
  EXPECT_NE(reported.out.find("!!! Combine VGA have some error."), std::string::npos)
      << reported.out;
}

TEST(DataCrc, PlacementAndListingWarnAndGoOn) {
  const Bytes rom = optionRom(32, 0x1234, 0x1111);
  std::vector<uint8_t> microcode = microcodeRecord({});
  ImageBuilder b;
  b.rawComponent(flippedVgaMember(rom, 2000))
      .rawComponent(wrongCrcMember(0x4001, "cpu.bin", microcode));
  ScratchDir dir;
  dir.write(IMAGE, b.build());
  dir.write("new.rom", optionRom(16, 0x1234, 0x1111));

  const ToolRun list = runTool(TORVA_BINARY, dir, {IMAGE, "/D"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(joined(list.out).find("WARNING : CRC error in CPU micro code \"cpu.bin\": data "),
            std::string::npos)
      << list.out;
  // The records are still shown: each carries its own checksum.
  EXPECT_NE(list.out.find(" 11   0686"), std::string::npos) << list.out;

  // The damaged old ROM of the same device is still compared, and replaced.
  const ToolRun add = runTool(TORVA_BINARY, dir, {IMAGE, "/vga", "new.rom"});
  EXPECT_EQ(add.status, 0) << add.out;
  EXPECT_NE(joined(add.out).find("WARNING : CRC error in VGA ROM[1] \"video.bin\": data "),
            std::string::npos)
      << add.out;
  const ToolRun after = runTool(TORVA_BINARY, dir, {IMAGE, "/D"});
  EXPECT_EQ(after.out.find("video.bin"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("new.rom"), std::string::npos) << after.out;
}

}  // namespace
}  // namespace torva::testing
