// --verify of the scripting interface: clean on the demo image, and one named problem for each
// kind of damage.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/checked_json.h"
#include "support/demo_image.h"
#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using nlohmann::json;

// Runs the tool with --verify on intact, damaged and specially built images and checks its status
// and report. demoLayout reads component offsets from the image's own headers, so that a test can
// aim damage at one member. verify writes an image into a new directory, runs the tool there and
// checks that nothing in that directory changed. An intact image must give status 0, a damaged one
// status 1 and a message naming the place.
const char* const IMAGE = "demo.bin";

// Where the demo image's components stand (as the builder placed them).
struct DemoLayout {
  // Damage overwrites these bytes in place and never moves them, so the offsets in placed stay
  // right.
  std::vector<uint8_t> bytes;
  std::vector<Placed> placed;  // logo, vga, pci, cpucode, acpi
};

DemoLayout demoLayout() {
  DemoLayout layout{demoImage(), {}};
  // Walk the chain from 0x10000 as the tool does: header length + 3 + packed size per member.
  uint32_t at = 0x10000;
  // A member has the '-' that opens its method name at byte 2. The walk has no other bound, so it
  // relies on the chain being followed by something else, here erased 0xFF bytes.
  while (layout.bytes[at + 2] == '-') {
    // The packed size is little-endian: bytes 40 00 02 00 give 0x20040.
    const uint32_t packed = layout.bytes[at + 7] | layout.bytes[at + 8] << 8 |
                            layout.bytes[at + 9] << 16 | layout.bytes[at + 10] << 24;
    // The 3 covers the first two header bytes, which the size in byte 0 leaves out, and one byte
    // after the packed data.
    const uint32_t length = layout.bytes[at] + 3 + packed;
    layout.placed.push_back(
        {at, length, static_cast<uint16_t>(layout.bytes[at + 17] | layout.bytes[at + 18] << 8)});
    at += length;
  }
  return layout;
}

// Extra options go between --verify and the image name. The checks on the directory run here, so
// each test that calls this also proves that verifying writes nothing.
ToolRun verify(const std::vector<uint8_t>& image, const std::vector<std::string>& extra = {}) {
  ScratchDir dir;
  dir.write(IMAGE, image);
  std::vector<std::string> args = {"--verify"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(IMAGE);
  ToolRun run = runTool(TORVA_BINARY, dir, args);
  EXPECT_TRUE(dir.read(IMAGE) == image) << "--verify changed the image";
  EXPECT_EQ(dir.entries(), std::vector<std::string>{IMAGE});
  return run;
}

TEST(CliVerifyE2e, DemoImageIsIntact) {
  // The whole output is compared, so a component added to the demo image changes the counts
  // expected here.
  const ToolRun run = verify(demoImage());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "demo.bin: intact (6 components, 6 members decoded, 3 option ROMs, 7 microcode "
            "records)\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(verify(demoImage(), {"--quiet"}).out, "");
}

// One way to spoil the image, and the start of the report line it must cause.
struct Damage {
  const char* name;
  std::function<void(DemoLayout&)> apply;
  std::string expectedLine;  // a line of the output, whole
};

TEST(CliVerifyE2e, EachDamageIsOneNamedProblem) {
  // The offset decides which check fails. In the VGA member, a flip at 0x1000 still decodes but to
  // wrong data, while one at 0x40 spoils the code tables. Byte 1 of a member is its header sum.
  // The fill clears 0x40 bytes from 0x13751, exactly where the chain ends.
  const std::vector<Damage> damages = {
      {"flipped data bit", [](DemoLayout& d) { d.bytes[d.placed[1].offset + 0x1000] ^= 0x10; },
       "demo.bin: #2 vga:1 vga.rom: data CRC is 0x"},
      {"damaged code tables", [](DemoLayout& d) { d.bytes[d.placed[1].offset + 0x40] ^= 0x10; },
       "demo.bin: #2 vga:1 vga.rom: can't be decoded: Bad table"},
      {"wrong header sum", [](DemoLayout& d) { d.bytes[d.placed[2].offset + 1] ^= 0x01; },
       "demo.bin: #3 pci:A lan.rom: header sum is "},
      {"stale checksum byte", [](DemoLayout& d) { d.bytes[0x30FFE] ^= 0x40; },
       "demo.bin: checksum byte at 0x30FFE is "},
      {"free space not erased", [](DemoLayout& d) { d.bytes[0x20000] = 0x00; },
       "demo.bin: free space from 0x13751 to 0x30000 holds 1 bytes that are not 0xFF, the first "
       "at 0x20000"},
      {"bytes after the chain that are no header",
       [](DemoLayout& d) { std::fill(d.bytes.begin() + 0x13751, d.bytes.begin() + 0x13791, 0); },
       "demo.bin: the chain ends at 0x13751 with bytes that are neither a component header nor "
       "free space"},
      {"boot-block microcode record", [](DemoLayout& d) { d.bytes[0x31000 + 0x100] ^= 0x01; },
       "demo.bin: microcode record at 0x31000 of the boot-block area (update 33, CPUID 6B1) does "
       "not sum to 0"},
      {"boot-block VGA ROM sum", [](DemoLayout& d) { d.bytes[0x34010 + 0x200] ^= 0x01; },
       "demo.bin: boot-block VGA ROM's 8-bit sum over 32768 bytes is 0x01, not 0"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    // A fresh layout per case keeps damage from adding up.
    DemoLayout layout = demoLayout();
    // The cases index placed[1] and placed[2], so a short walk must stop the test here.
    ASSERT_EQ(layout.placed.size(), 5u);
    damage.apply(layout);
    // Damage outside the checksummed area leaves the checksum byte right; inside it, fix the
    // byte so that only the damage itself is reported.
    if (std::string(damage.name) != "stale checksum byte") {
      unsigned sum = 0;
      // The sum ends before 0x30FFE, so neither checksum byte counts towards it. The boot-block
      // cases at 0x31000 and 0x34010 lie beyond the range and leave it unchanged.
      for (uint32_t i = 0; i < 0x30FFE; ++i) sum += layout.bytes[i];
      const uint8_t old = layout.bytes[0x30FFE];
      layout.bytes[0x30FFE] = static_cast<uint8_t>(sum);
      // The second byte moves by the same amount as the first: if that goes from 0x40 to 0x45,
      // this one rises by 5 modulo 256.
      layout.bytes[0x30FFF] = static_cast<uint8_t>(layout.bytes[0x30FFF] + sum - old);
    }
    const ToolRun run = verify(layout.bytes);
    EXPECT_EQ(run.status, 1) << run.out;
    // The added newlines tie the match to the start of a line, the first line included. What
    // follows the match is not compared, so an entry may stop just before a computed value.
    EXPECT_NE(("\n" + run.out).find("\n" + damage.expectedLine), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("demo.bin: 1 problem found ("), std::string::npos) << run.out;
  }
}

TEST(CliVerifyE2e, ImagesTheLegacyLineChangedAreIntact) {
  ScratchDir dir;
  dir.write(IMAGE, demoImage());
  dir.write("scsi.rom", optionRom(16, 0x9004, 0x5078));
  const ToolRun add = runTool(TORVA_BINARY, dir, {"/err", IMAGE, "/pci", "scsi.rom"});
  ASSERT_EQ(add.status, 0) << add.out;
  ToolRun run = runTool(TORVA_BINARY, dir, {"--verify", IMAGE});
  EXPECT_EQ(run.status, 0) << run.out;
  // One added ROM raises each of the demo image's counts of 6 components, 6 members and 3 option
  // ROMs by one.
  EXPECT_NE(run.out.find("(7 components, 7 members decoded, 4 option ROMs"), std::string::npos)
      << run.out;

  const ToolRun release = runTool(TORVA_BINARY, dir, {IMAGE, "/logo", "release"});
  ASSERT_EQ(release.status, 0) << release.out;
  run = runTool(TORVA_BINARY, dir, {"--verify", IMAGE});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("(6 components"), std::string::npos) << run.out;
}

TEST(CliVerifyE2e, ComponentPastTheAreaIsNamed) {
  ImageBuilder b;
  b.systemBiosMember(compressedMember(0x5000, "bios.bin", sampleData(0x8000, 2)));
  // A member of 0x20040 data bytes from 0x10000 ends past the area limit at 0x30000.
  b.component(0x4012, "big.bin", sampleData(0x20040, 3), Method::Stored);
  const ToolRun run = verify(b.build());
  EXPECT_EQ(run.status, 1);
  // The member takes 32 + 3 + 0x20040 = 0x20063 bytes, since its data is stored unpacked. From
  // 0x10000 it ends at 0x30063, and 0x63 is 99.
  EXPECT_NE(run.out.find("demo.bin: #1 oem0 big.bin: ends at 0x30063, 99 bytes past the end of "
                         "the component area at 0x30000\n"),
            std::string::npos)
      << run.out;
}

TEST(CliVerifyE2e, JsonNamesTheCheckAndTheComponent) {
  DemoLayout layout = demoLayout();
  layout.bytes[layout.placed[1].offset + 0x1000] ^= 0x10;
  const ToolRun run = verify(layout.bytes, {"--json"});
  EXPECT_EQ(run.status, 1);
  const json result = checkedJson("verify", run.out);
  EXPECT_EQ(result["intact"], false);
  // The checksum byte is not corrected here, so the flipped bit may cause a second problem. The
  // data problem must still come first.
  ASSERT_GE(result["problems"].size(), 1u);
  const json& problem = result["problems"][0];
  EXPECT_EQ(problem["check"], "data");
  EXPECT_EQ(problem["component"], 2);
  EXPECT_EQ(problem["componentLabel"], "#2 vga:1 vga.rom");
  // The offset is where the member starts, not where the damaged byte is.
  EXPECT_EQ(problem["offset"], layout.placed[1].offset);

  const json clean = checkedJson("verify", verify(demoImage(), {"--json"}).out);
  EXPECT_EQ(clean["intact"], true);
  EXPECT_EQ(clean["problems"].size(), 0u);
  EXPECT_EQ(clean["checked"]["membersDecoded"], 6);
}

}  // namespace
}  // namespace torva::testing
