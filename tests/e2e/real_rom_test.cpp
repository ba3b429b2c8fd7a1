// Real option ROMs from Debian packages, added to the demo image as an engineer would: a VGA BIOS
// whose PCI data structure lies past 32 KB and a network boot ROM larger than 64 KB.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/checked_json.h"
#include "support/demo_image.h"
#include "support/test_material.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using nlohmann::json;

constexpr const char* IMAGE = "demo.bin";
// The demo's system BIOS takes less than 64 KB, so its chain starts there.
constexpr size_t DEMO_CHAIN_START = 0x10000;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t dwordAt(const Bytes& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Every member of the chain, end byte included, as a one-member archive.
std::vector<Bytes> chainMembers(const Bytes& image) {
  std::vector<Bytes> members;
  size_t at = DEMO_CHAIN_START;
  while (at + 64 <= image.size() && std::memcmp(&image[at + 2], "-lh", 3) == 0 &&
         dwordAt(image, at + 7) != 0xFFFFFFFF) {
    const size_t length = size_t{image[at]} + dwordAt(image, at + 7) + 3;
    if (at + length > image.size()) break;
    members.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(at),
                         image.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return members;
}

// The listing rows that name `storedName`.
std::vector<std::string> rowsNaming(const std::string& listing, const std::string& storedName) {
  std::vector<std::string> rows;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    if (line.size() > storedName.size() &&
        line.compare(line.size() - storedName.size(), storedName.size(), storedName) == 0) {
      rows.push_back(line);
    }
    at = end + 1;
  }
  return rows;
}

TEST(RealRoms, AddReAddListAndExtractOnTheDemoImage) {
  const std::optional<std::string> vgaPath = realVgaBios();
  const std::optional<std::string> pciPath = realPciBootRom();
  TORVA_REQUIRE_MATERIAL(vgaPath, "the VGA BIOS of the seabios package");
  TORVA_REQUIRE_MATERIAL(pciPath, "a boot ROM of more than 64 KB from the ipxe-qemu package");
  TORVA_REQUIRE_MATERIAL(haveProgram("lhasa"), "lhasa");
  const Bytes vga = readFile(*vgaPath);
  const Bytes pci = readFile(*pciPath);
  ASSERT_GT(pci.size(), 0x10000u);

  ScratchDir dir;
  dir.write(IMAGE, demoImage());
  dir.write("video.bin", vga);
  dir.write("boot.rom", pci);

  // Added, then added again: each time the same device's ROM gives up its slot.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const ToolRun add =
        runTool(TORVA_BINARY, dir, {IMAGE, "/vga", "video.bin", "/pci", "boot.rom"});
    EXPECT_EQ(add.status, 0) << add.out;
    EXPECT_NE(add.out.find("Adding video.bin "), std::string::npos) << add.out;
    EXPECT_NE(add.out.find("Adding boot.rom "), std::string::npos) << add.out;
    EXPECT_EQ(add.out.find("WARNING"), std::string::npos) << add.out;
  }

  const ToolRun list = runTool(TORVA_BINARY, dir, {IMAGE, "/D"});
  EXPECT_EQ(list.status, 0);
  const std::vector<std::string> vgaRows = rowsNaming(list.out, "video.bin");
  const std::vector<std::string> pciRows = rowsNaming(list.out, "boot.rom");
  ASSERT_EQ(vgaRows.size(), 1u) << list.out;
  ASSERT_EQ(pciRows.size(), 1u) << list.out;
  EXPECT_NE(vgaRows[0].find("VGA ROM["), std::string::npos) << vgaRows[0];
  // The demo's own PCI driver is another device and keeps its slot.
  EXPECT_EQ(rowsNaming(list.out, "lan.rom").size(), 1u) << list.out;
  const size_t letterAt = pciRows[0].find("PCI driver[");
  ASSERT_NE(letterAt, std::string::npos) << pciRows[0];
  const char pciSlot = pciRows[0][letterAt + 11];

  // Extracted byte for byte: one VGA ROM (no question), the boot ROM by its slot letter.
  const ToolRun vgaOut = runTool(TORVA_BINARY, dir, {IMAGE, "/vga", "extract"}, "video.out\n");
  EXPECT_EQ(vgaOut.status, 0) << vgaOut.out;
  const ToolRun pciOut = runTool(TORVA_BINARY, dir, {IMAGE, "/pci", "extract"},
                                 std::string(1, pciSlot) + "boot.out\n");
  EXPECT_EQ(pciOut.status, 0) << pciOut.out;
  ASSERT_TRUE(dir.exists("video.out")) << vgaOut.out;
  ASSERT_TRUE(dir.exists("boot.out")) << pciOut.out;
  EXPECT_EQ(dir.read("video.out"), vga);
  EXPECT_EQ(dir.read("boot.out"), pci);

  // Every member of the chain passes the peer's CRC check.
  const std::vector<Bytes> members = chainMembers(dir.read(IMAGE));
  EXPECT_GE(members.size(), 6u);
  for (size_t i = 0; i < members.size(); ++i) {
    dir.write("member.lzh", members[i]);
    const ToolRun peer = runShell(dir, "lhasa t member.lzh");
    EXPECT_EQ(peer.status, 0) << "member " << i << ": " << peer.out << peer.err;
  }
}

// Archives that jlha writes of a real ROM, at every header level it writes (its default "a" is
// level 2; "a1" level 1 with extension headers; "z" stores with -lh0-), with a directory in the
// name: both interfaces take the member re-wrapped, with the same image bytes, the ROM decodes
// byte for byte, the image verifies and the component passes the peer's CRC check.
class AnotherArchiversMember : public ::testing::TestWithParam<const char*> {};

TEST_P(AnotherArchiversMember, IsAddedInBothInterfaces) {
  const std::optional<std::string> vgaPath = realVgaBios();
  TORVA_REQUIRE_MATERIAL(vgaPath, "the VGA BIOS of the seabios package");
  TORVA_REQUIRE_MATERIAL(haveProgram("jlha"), "jlha");
  TORVA_REQUIRE_MATERIAL(haveProgram("lhasa"), "lhasa");
  const Bytes vga = readFile(*vgaPath);
  const char* command = GetParam();
  {
    ScratchDir dir;
    dir.write("legacy.bin", demoImage());
    dir.write("scripting.bin", demoImage());
    ASSERT_EQ(runShell(dir, "mkdir sub").status, 0);
    dir.write("sub/video.bin", vga);
    const ToolRun archived =
        runShell(dir, std::string("jlha ") + command + " video.lzh sub/video.bin");
    ASSERT_EQ(archived.status, 0) << archived.out << archived.err;

    const ToolRun legacy = runTool(TORVA_BINARY, dir, {"/err", "legacy.bin", "/vga", "video.lzh"});
    EXPECT_EQ(legacy.status, 0) << legacy.out;
    EXPECT_NE(legacy.out.find("Combine video.lzh file to legacy.bin...\n"), std::string::npos)
        << legacy.out;
    const ToolRun scripting =
        runTool(TORVA_BINARY, dir, {"--add", "vga=video.lzh", "scripting.bin"});
    EXPECT_EQ(scripting.status, 0) << scripting.err;
    EXPECT_EQ(dir.read("legacy.bin"), dir.read("scripting.bin"));

    const ToolRun verify = runTool(TORVA_BINARY, dir, {"--verify", "scripting.bin"});
    EXPECT_EQ(verify.status, 0) << verify.out;
    const json listing =
        checkedJson("list", runTool(TORVA_BINARY, dir, {"--list", "--json", "scripting.bin"}).out);
    size_t index = 0;
    for (const json& component : listing["components"]) {
      if (component["storedName"] == "video.bin") index = component["index"];
    }
    ASSERT_NE(index, 0u) << "no component stored as video.bin";
    const ToolRun extract =
        runTool(TORVA_BINARY, dir,
                {"--extract", std::string("#").append(std::to_string(index)).append("=video.out"),
                 "scripting.bin"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(dir.read("video.out"), vga);

    const std::vector<Bytes> members = chainMembers(dir.read("scripting.bin"));
    ASSERT_GE(members.size(), index);
    dir.write("member.lzh", members[index - 1]);
    const ToolRun peer = runShell(dir, "lhasa t member.lzh");
    EXPECT_EQ(peer.status, 0) << peer.out << peer.err;
  }
}

INSTANTIATE_TEST_SUITE_P(RealRoms, AnotherArchiversMember,
                         ::testing::Values("a", "a0", "a1", "a1z", "az"));

}  // namespace
}  // namespace torva::testing
