// Names for what an image holds, in --list: the real option ROMs of seabios and ipxe-qemu named
// as the system's PCI listing names the same IDs from the same database, their images and code
// types, the IDs alone without a database, and the microcode records decoded.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/checked_json.h"
#include "support/demo_image.h"
#include "support/image_builder.h"
#include "support/test_material.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using nlohmann::json;

constexpr const char* PCI_IDS = "/usr/share/misc/pci.ids";
constexpr const char* VIRTIO_ROM = "/usr/lib/ipxe/qemu/pxe-virtio.rom";

// A file that cannot be opened gives an empty vector and no error, so the test checks that its
// ROMs are there before reading them.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A configuration-space dump of one function (as the PCI listing reads with -F) with the IDs and
// class of a ROM image.
std::string configDump(int slot, unsigned vendor, unsigned device, unsigned classCode) {
  char line[128];
  std::string dump;
  // Slot 1 becomes "00:01.0 x". The text after the address only completes the line, as the names
  // come from the IDs in the dump.
  std::snprintf(line, sizeof line, "00:%02x.0 x\n", slot);
  dump += line;
  // The first 16 bytes of configuration space, low byte first: vendor at 0, device at 2, class
  // code at 9 to 11. Vendor 0x1234 is written "34 12", and class 0x030000 is written "00 00 03".
  std::snprintf(line, sizeof line,
                "00: %02x %02x %02x %02x 00 00 00 00 00 %02x %02x %02x 00 00 00 00\n",
                vendor & 0xFF, vendor >> 8, device & 0xFF, device >> 8, classCode & 0xFF,
                (classCode >> 8) & 0xFF, classCode >> 16);
  dump += line;
  // Three zero rows fill the dump up to the 64 bytes of a standard configuration header.
  for (const char* row : {"10", "20", "30"}) {
    dump += std::string(row) + ": 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";
  }
  // The blank line ends this function, so that dumps can be joined into one file.
  return dump + "\n";
}

// An image of 1 MB with room for the large real ROMs.
std::vector<uint8_t> roomyImage() {
  ImageBuilder builder(0x100000);
  builder.systemBios(0x9000);
  return builder.build();
}

TEST(CliNames, RealRomsAreNamedAsThePciListingNamesTheirIds) {
  const auto vga = realVgaBios();
  const auto efi = realEfiBootRom();
  // A legacy ROM of another device than the EFI one, which it would otherwise replace.
  const std::optional<std::string> pxe =
      std::ifstream(VIRTIO_ROM).good() ? std::optional<std::string>(VIRTIO_ROM) : std::nullopt;
  // Has to come before the optionals are dereferenced below.
  TORVA_REQUIRE_MATERIAL(vga && efi && pxe, "the ROMs of seabios and ipxe-qemu");
  TORVA_REQUIRE_MATERIAL(haveProgram("lspci"), "lspci (pciutils)");
  TORVA_REQUIRE_MATERIAL(std::ifstream(PCI_IDS).good(), "the PCI ID database (pci.ids)");
  ScratchDir dir;
  dir.write("big.bin", roomyImage());
  dir.write("vga.rom", readFile(*vga));
  dir.write("efi.rom", readFile(*efi));
  dir.write("pxe.rom", readFile(*pxe));
  const ToolRun added =
      runTool(TORVA_BINARY, dir,
              {"--add", "vga=vga.rom", "--add", "pci=efi.rom", "--add", "pci=pxe.rom", "big.bin"});
  ASSERT_EQ(added.status, 0) << added.err;

  const ToolRun listed = runTool(TORVA_BINARY, dir, {"--list", "--json", "big.bin"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json document = checkedJson("list", listed.out);
  const ToolRun text = runTool(TORVA_BINARY, dir, {"--list", "big.bin"});
  ASSERT_EQ(text.status, 0) << text.err;

  // Both grow in the same pass over the components, so entry n of "expected" belongs to function n
  // of the dump.
  std::string dump;
  std::vector<std::string> expected;
  int slot = 0;
  for (const json& component : document["components"]) {
    if (!component.contains("optionRom")) continue;
    const json& rom = component["optionRom"];
    // Stops the test here, since the ID strings parsed below can be relied on only for a ROM that
    // was read without error.
    ASSERT_TRUE(rom["error"].is_null()) << rom.dump();
    // The JSON holds the IDs as hexadecimal text without a prefix, so the base is given: "1234" is
    // 0x1234.
    const unsigned vendor = std::stoul(rom["vendorId"].get<std::string>(), nullptr, 16);
    const unsigned device = std::stoul(rom["deviceId"].get<std::string>(), nullptr, 16);
    const unsigned classCode = std::stoul(rom["classCode"].get<std::string>(), nullptr, 16);
    // Slots are numbered 1, 2, 3 in listing order. lspci sorts by address, so its output keeps
    // that order, and the counter also tells how many ROMs were met.
    dump += configDump(++slot, vendor, device, classCode);
    const std::string line =
        rom["class"].get<std::string>() + ": " + rom["device"].get<std::string>();
    expected.push_back(line);
    // The text names the ROM the same way.
    EXPECT_NE(text.out.find(line), std::string::npos) << line;
    const std::string stored = component["storedName"];
    if (stored == "efi.rom") {
      // The EFI file holds two images, a legacy one and an EFI one, and both must carry the same
      // vendor. The other two ROMs have a single legacy image.
      EXPECT_EQ(rom["codeTypes"], json({"x86 PC-AT", "EFI"}));
      ASSERT_EQ(rom["images"].size(), 2u);
      EXPECT_EQ(rom["images"][1]["efi"]["machine"], "x64");
      EXPECT_EQ(rom["images"][1]["vendorId"], rom["vendorId"]);
    } else {
      EXPECT_EQ(rom["codeTypes"], json({"x86 PC-AT"})) << stored;
    }
  }
  // Without this count, a listing with no option ROMs would compare two empty lists and pass.
  ASSERT_EQ(slot, 3);
  dir.write("config.txt", dump);
  // -F reads the dump in place of the machine's own devices, -nn prints names together with
  // numbers, and -i selects the database. Warnings are merged into the output, where they would
  // spoil the comparison instead of going unnoticed.
  const ToolRun lspci =
      runShell(dir, std::string("lspci -nn -F config.txt -i ") + PCI_IDS + " 2>&1");
  ASSERT_EQ(lspci.status, 0) << lspci.out;
  // "00:01.0 VGA compatible controller [0300]: Device [1234:1111]": the address, then the names.
  std::vector<std::string> peer;
  size_t at = 0;
  while (at < lspci.out.size()) {
    size_t end = lspci.out.find('\n', at);
    // The last line may come without a line break.
    if (end == std::string::npos) end = lspci.out.size();
    std::string line = lspci.out.substr(at, end - at);
    at = end + 1;
    // The address and its blank, "00:01.0 ", take 8 characters. Shorter lines are blank
    // separators, and skipping them also keeps substr(8) within range.
    if (line.size() < 8) continue;
    line = line.substr(8);
    // A revision is no part of the tool's own line, so it is cut from the end before comparing.
    const size_t revision = line.find(" (rev ");
    if (revision != std::string::npos) line.erase(revision);
    peer.push_back(line);
  }
  // Names, numbers and order all have to agree.
  EXPECT_EQ(peer, expected);
}

TEST(CliNames, WithoutTheDatabaseTheIdsAloneAndNoError) {
  ScratchDir dir;
  dir.write("demo.bin", demoImage());
  // The scratch directory is new and holds only the demo image, so this path is sure not to exist.
  // The variable keeps a database installed on the machine from supplying names.
  const ToolRun text = runTool(TORVA_BINARY, dir, {"--list", "demo.bin"}, "",
                               {"TORVA_PCI_IDS=" + dir.file("no-such-file")});
  ASSERT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  // The generic words "Class" and "Device" stand where names would be, and the numbers in brackets
  // remain.
  EXPECT_NE(text.out.find("#2 vga:1 vga.rom: Class [0000]: Device [1234:1111]\n"
                          "    image 0 at 0x00000, 32768 bytes: x86 PC-AT\n"),
            std::string::npos)
      << text.out;
  const ToolRun listed = runTool(TORVA_BINARY, dir, {"--list", "--json", "demo.bin"}, "",
                                 {"TORVA_PCI_IDS=" + dir.file("no-such-file")});
  ASSERT_EQ(listed.status, 0);
  const json rom = checkedJson("list", listed.out)["components"][2]["optionRom"];
  EXPECT_EQ(rom["vendorId"], "1234");
  EXPECT_EQ(rom["deviceId"], "1111");
  // A missing name is null in the JSON, not an empty string or a repeated number.
  EXPECT_TRUE(rom["images"][0]["vendorName"].is_null());
  // A directory in its place is a database that cannot be read: a warning, still status 0.
  const ToolRun unreadable =
      runTool(TORVA_BINARY, dir, {"--list", "demo.bin"}, "", {"TORVA_PCI_IDS=" + dir.path()});
  EXPECT_EQ(unreadable.status, 0);
  EXPECT_NE(unreadable.err.find("warning: the PCI ID database"), std::string::npos);
}

TEST(CliNames, MicrocodeRecordsAreDecodedAndTheirChecksumsShown) {
  ImageBuilder builder;
  builder.systemBios(0x9000);
  // The signature 0x000906EA covers every part of the decoding: stepping 0xA, family 6, and model
  // 0x9E from the low digit E and the extended digit 9. Flags 0x22 have bits 1 and 5 set, which
  // gives the platform IDs 1 and 5.
  std::vector<uint8_t> records =
      microcodeRecord({.revision = 0x2C, .signature = 0x000906EA, .flags = 0x22});
  const std::vector<uint8_t> bad = microcodeRecord({.signature = 0x0686, .validChecksum = false});
  // Placed directly after the first record, which takes 2048 bytes, so the second one is expected
  // at offset 0x800.
  records.insert(records.end(), bad.begin(), bad.end());
  builder.component(0x4001, "cpucode.bin", records);
  ScratchDir dir;
  dir.write("mc.bin", builder.build());
  const ToolRun listed = runTool(TORVA_BINARY, dir, {"--list", "--json", "mc.bin"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json document = checkedJson("list", listed.out);
  // Only the record with a correct checksum is in "microcode". The other one goes to
  // "microcodeUnlisted", so a wrong checksum is reported and not silently dropped.
  ASSERT_EQ(document["microcode"].size(), 1u);
  const json& good = document["microcode"][0];
  EXPECT_EQ(good["family"], 6);
  EXPECT_EQ(good["model"], 0x9E);
  EXPECT_EQ(good["stepping"], 0xA);
  EXPECT_EQ(good["revision"], 0x2C);
  EXPECT_EQ(good["platformIds"], json({1, 5}));
  EXPECT_EQ(good["checksumOk"], true);
  ASSERT_EQ(document["microcodeUnlisted"].size(), 1u);
  EXPECT_EQ(document["microcodeUnlisted"][0]["checksumOk"], false);
  EXPECT_EQ(document["microcodeUnlisted"][0]["offsetInComponent"], 0x800);
  const ToolRun text = runTool(TORVA_BINARY, dir, {"--list", "mc.bin"});
  // The text table shows both records in one format, with the decoded signature as
  // family-model-stepping in hexadecimal.
  EXPECT_NE(text.out.find("  #1 cpucode    0x000000  000906EA  06-9E-0A               0000002C  "
                          "2001-06-14  1,5        correct\n"),
            std::string::npos)
      << text.out;
  // Signature 0x0686 has no extended digits, so it reads as family 6, model 8, stepping 6. The
  // revision and platform columns show the defaults of the record helper, as the test sets
  // neither.
  EXPECT_NE(text.out.find("  #1 cpucode    0x000800  00000686  06-08-06               00000011  "
                          "2001-06-14  0          wrong\n"),
            std::string::npos)
      << text.out;
}

}  // namespace
}  // namespace torva::testing
