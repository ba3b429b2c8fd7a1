// --map: the demo image's bar and legend as fixed text, colour only where allowed, and SVG
// pictures of the demo image and of a banked image that xmllint takes, with one labelled
// element per component.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/demo_image.h"
#include "support/image_builder.h"
#include "support/test_material.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

// The bar has 76 columns between its brackets, and 262144 / 76 is about 3449, shown rounded as
// 3450. The system BIOS fills 65536 / 3449 = 19 of them, while #1 with 323 bytes still gets a
// column of its own. Legend ranges include their last byte, so 0x010000-0x010142 is 0x143 = 323
// bytes, and each range starts where the one before it ended.
constexpr const char* DEMO_MAP =
    "demo.bin: 262144 bytes (256.00K), a column for about 3450 bytes\n"
    "[SSSSSSSSSSSSSSSSSSS122345..................................CM--VVVVVVVVVVVBB]\n"
    "0x000000                                                              0x040000\n"
    "\n"
    "  S  0x000000-0x00FFFF    65536  system BIOS (original.bin)\n"
    "  1  0x010000-0x010142      323  #1 logo logo.bmp\n"
    "  2  0x010143-0x011B5E     6684  #2 vga:1 vga.rom\n"
    "  3  0x011B5F-0x012F78     5146  #3 pci:A lan.rom\n"
    "  4  0x012F79-0x013195      541  #4 cpucode cpucode.bin\n"
    "  5  0x013196-0x013750     1467  #5 acpi acpitbl.bin\n"
    "  .  0x013751-0x02FFFF   116911  free space\n"
    "  C  0x030000-0x030FFF     4096  checksum page (bytes at 0x030FFE)\n"
    "  M  0x031000-0x031FFF     4096  boot-block microcode area\n"
    "  -  0x032000-0x03400F     8208  other bytes\n"
    "  V  0x034010-0x03DFFF    40944  boot-block VGA room, a ROM of 32768 bytes\n"
    "  B  0x03E000-0x03FFFF     8192  boot block\n";

// Restarts one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CliMap, TheDemoImageAsAFixedText) {
  ScratchDir dir;
  dir.write("demo.bin", demoImage());
  const ToolRun run = runTool(TORVA_BINARY, dir, {"--map", "demo.bin"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, DEMO_MAP);
  // Measures each line without its line break; "end" is set in the loop condition and carried over
  // to the next start.
  for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
    EXPECT_LE(end - at, 80u);
  }
  // Colour when asked for, never escapes otherwise (a pipe is no terminal).
  const ToolRun coloured = runTool(TORVA_BINARY, dir, {"--map", "--color", "always", "demo.bin"});
  // The sequence sets black on blue and has to stand directly before the first run of S columns.
  EXPECT_NE(coloured.out.find("\x1b[30;44mSSSS"), std::string::npos);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"demo.bin"});
}

TEST(CliMap, SvgOfTheDemoAndOfABankedImageIsValid) {
  TORVA_REQUIRE_MATERIAL(haveProgram("xmllint"), "xmllint (libxml2-utils)");
  ImageBuilder banked(0x80000);
  // The names are chosen to break careless XML: "<&>" must be escaped, and a lone 0xE9 byte is not
  // valid UTF-8, which xmllint would reject if it were copied as it is.
  banked.systemBios(0x12000)
      .component(0x4000, "logo<&>.bmp", sampleData(3000))
      .component(0x4080, "vga.rom", optionRom(64), Method::Compressed)
      .component(0x4086, std::string("lan\xE9.rom"), optionRom(16, 0x8086, 0x100E))
      .bootRecord(2, 0x100, 0x300E, 0x8000);
  struct Case {
    const char* image;
    std::vector<uint8_t> bytes;
    size_t components;
    // One bank for every 64 KB: 0x40000 bytes give 4 and 0x80000 bytes give 8.
    size_t banks;
  } cases[] = {{"demo.bin", demoImage(), 5, 4}, {"banked.bin", banked.build(), 3, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    ScratchDir dir;
    dir.write(c.image, c.bytes);
    const ToolRun run = runTool(TORVA_BINARY, dir, {"--map", "--svg", "map.svg", c.image});
    ASSERT_EQ(run.status, 0) << run.err;
    // With --noout xmllint prints only its complaints, and 2>&1 brings them into the failure
    // message.
    const ToolRun lint = runShell(dir, "xmllint --noout map.svg 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.out;
    const std::vector<uint8_t> bytes = dir.read("map.svg");
    const std::string svg(bytes.begin(), bytes.end());
    EXPECT_EQ(count(svg, "class=\"component\""), c.components);
    for (size_t index = 1; index <= c.components; ++index) {
      // The closing quote belongs to the pattern; without it "component-1" would also match
      // "component-10". Numbers start at 1, as in the listing.
      EXPECT_EQ(count(svg, "<g id=\"component-" + std::to_string(index) + "\""), 1u) << index;
    }
    EXPECT_EQ(count(svg, ">bank "), c.banks);
    EXPECT_NE(svg.find(">free space<"), std::string::npos);
  }
}

TEST(CliMap, TheSvgIsNeverWrittenOverTheImage) {
  ScratchDir dir;
  dir.write("demo.bin", demoImage());
  const ToolRun run = runTool(TORVA_BINARY, dir, {"--map", "--svg", "demo.bin", "demo.bin"});
  // Status 1 is the refusal to write over the input. The last check expects 2 for options that do
  // not go together, here --svg with --list.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(dir.read("demo.bin"), demoImage());
  EXPECT_EQ(runTool(TORVA_BINARY, dir, {"--svg", "x.svg", "--list", "demo.bin"}).status, 2);
}

}  // namespace
}  // namespace torva::testing
