// What an add leaves behind as a user sees it: the member archive "bios.rom" that each kind of add
// writes (checked by the peer and decoded to the converted input), the default inputs, and an
// image that bears the archive's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/test_material.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// An 8x2 bitmap: the top row white, the bottom row four pixels of a new colour then black.
Bytes bitmap() {
  Bytes b(118 + 8, 0);
  b[0] = 'B';
  b[1] = 'M';
  b[10] = 118;
  b[18] = 8;
  b[22] = 2;
  b[28] = 4;
  const uint8_t palette[][4] = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}, {0x33, 0x22, 0x11, 0}};
  for (int i = 0; i < 3; ++i) std::copy(palette[i], palette[i] + 4, b.begin() + 54 + 4 * i);
  const uint8_t rows[] = {0x22, 0x22, 0x00, 0x00, 0x11, 0x11, 0x11, 0x11};  // bottom row first
  std::copy(rows, rows + 8, b.begin() + 118);
  return b;
}

// The logo bitmap of bitmap(): white keeps index 15, the new colour takes index 1.
Bytes logo() {
  Bytes l = {'T',  'V',  'B',  'M', 8, 0, 2,   0,   0xFF, 0xFF,
             0xFF, 0xFF, 0xF0, 0,   0, 0, 'R', 'G', 'B',  ' '};
  for (int i = 0; i < 16; ++i) {
    Bytes entry(3, 0x3F);
    if (i == 0) entry = {0, 0, 0};
    if (i == 1) entry = {0x0C, 0x08, 0x04};
    if (i == 7) entry = {0x20, 0x20, 0x20};
    if (i == 9) entry = {0x3F, 0, 0};
    l.insert(l.end(), entry.begin(), entry.end());
  }
  return l;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

class AddInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageBuilder b;
    built_ = b.build();
    dir_.write("image.bin", built_);
  }

  ToolRun tool(std::vector<std::string> args) {
    args.insert(args.begin(), "image.bin");
    return runTool(TORVA_BINARY, dir_, args);
  }

  // Checks "bios.rom" with the peer and returns the data stored under `storedName`.
  Bytes archiveData(const std::string& storedName) {
    if (!haveProgram("lhasa")) {
      if (materialRequired()) ADD_FAILURE() << "lhasa is missing";
      return {};
    }
    ToolRun test = runShell(dir_, "lhasa t bios.rom");
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    ToolRun extract = runShell(dir_, "lhasa xqfw=peer bios.rom");
    EXPECT_EQ(extract.status, 0) << extract.out << extract.err;
    return dir_.exists("peer/" + storedName) ? dir_.read("peer/" + storedName) : Bytes{1, 2, 3};
  }

  ScratchDir dir_;
  Bytes built_;
};

TEST_F(AddInput, EachKindOfAddLeavesAnArchiveThePeerAccepts) {
  TORVA_REQUIRE_MATERIAL(haveProgram("lhasa"), "lhasa");
  struct Case {
    std::vector<std::string> args;
    std::string file;
    Bytes input;
    std::string storedName;
    Bytes stored;  // what the component holds
  };
  const Bytes module = sampleData(5000, 3);
  const Bytes rom = optionRom(8, 0x1002, 0x4752);
  const Bytes plain = sampleData(3000, 4);
  const std::vector<Case> cases = {
      {{"/logo", "pic.bmp"}, "pic.bmp", bitmap(), "pic.bmp", logo()},
      {{"/vga", "vga.rom"}, "vga.rom", rom, "vga.rom", rom},
      {{"/isa", "isa.rom", "D000:0"}, "isa.rom", optionRom(2, 0, 0), "isa.rom", optionRom(2, 0, 0)},
      {{"/mib", "help.txt"},
       "help.txt",
       text("AB\nC\n"),
       "help.txt",
       {'-',  'M',  'I', 'B', '-', 0x0B, 0x0C, 0x01, 0x00, 0x03, 0x01, 0x04, 0x4E, 0x17, 0x05, 0x01,
        0x04, 0x00, 28,  0,   32,  0,    'A',  'B',  0,    0,    'C',  0,    22,   0,    26,   0}},
      {{"/cpucode", "cpu.exe"}, "cpu.exe", executable(module), "cpu.exe", module},
      {{"/tvxflash", "flash.exe"}, "flash.exe", executable(plain), "flash.exe", executable(plain)},
      {{"/other", "7123:0", "oem.bin"}, "oem.bin", plain, "oem.bin", plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    dir_.write("image.bin", built_);
    dir_.write(c.file, c.input);
    ToolRun run = tool(c.args);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Adding " + c.storedName + " "), std::string::npos) << run.out;
    EXPECT_EQ(archiveData(c.storedName), c.stored);
    EXPECT_EQ(dir_.read(c.file), c.input);  // the user's file is left as it was
    const Bytes archive = dir_.read("bios.rom");
    const Bytes data(archive.begin() + archive[0] + 2, archive.end() - 1);
    EXPECT_TRUE(contains(dir_.read("image.bin"), data)) << "component not in the image";
    for (const char* work : {"TavixBmp.bmp", "TavixMIB.doc", "FILE_TEM.STV", "FILE_BUF.STV"}) {
      EXPECT_FALSE(dir_.exists(work)) << work;
    }
  }
}

TEST_F(AddInput, DefaultInputsAreConvertedAndLeftInPlace) {
  TORVA_REQUIRE_MATERIAL(haveProgram("lhasa"), "lhasa");
  dir_.write("TAVIXEPA.EXE", executable(bitmap()));
  ToolRun epa = tool({"/epa"});
  EXPECT_EQ(epa.status, 0);
  EXPECT_NE(epa.out.find("Combine TAVIXEPA.BIN file to image.bin...\n"), std::string::npos)
      << epa.out;
  EXPECT_EQ(archiveData("TavixBmp.bmp"), logo());
  EXPECT_EQ(dir_.read("TAVIXEPA.BIN"), bitmap());
  EXPECT_FALSE(dir_.exists("TavixBmp.bmp"));

  const Bytes table = sampleData(600, 6);
  const Bytes dsdt = sampleData(400, 7);
  dir_.write("ACPITBL.EXE", executable(table));
  dir_.write("DSDT.AML", dsdt);
  ToolRun acpi = tool({"/acpitbl"});
  EXPECT_EQ(acpi.status, 0);
  Bytes joined = table;
  joined.insert(joined.end(), dsdt.begin(), dsdt.end());
  EXPECT_EQ(archiveData("ACPITBL.BIN"), joined);
}

TEST_F(AddInput, MissingDefaultIsReportedAndTheNextOptionRuns) {
  dir_.write("pic.bmp", bitmap());
  ToolRun run = tool({"/vsa", "/logo", "pic.bmp"});
  EXPECT_EQ(run.status, 0);
  // On Windows the default is where the build server kept it.
  const std::string vsa = toolIsWindowsProgram(TORVA_BINARY) ? "i:\\eprom\\vsa66.bin" : "vsa66.bin";
  EXPECT_NE(run.out.find("Not found " + vsa + " file !!!\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Adding pic.bmp "), std::string::npos) << run.out;
}

TEST_F(AddInput, ImageNamedBiosRomIsListedButNotReplacedByTheArchive) {
  dir_.write("bios.rom", built_);
  dir_.write("pic.bmp", bitmap());
  ToolRun run = runTool(TORVA_BINARY, dir_, {"bios.rom", "/logo", "pic.bmp"});
  EXPECT_NE(run.out.find("CAUTION: bios.rom would be overwritten by the work file bios.rom\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Adding"), std::string::npos) << run.out;
  EXPECT_EQ(dir_.read("bios.rom"), built_);
  EXPECT_FALSE(dir_.exists("TavixBmp.bmp"));

  ToolRun listed = runTool(TORVA_BINARY, dir_, {"bios.rom", "/D"});
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_NE(listed.out.find("System BIOS"), std::string::npos) << listed.out;
  EXPECT_EQ(dir_.read("bios.rom"), built_);
}

TEST_F(AddInput, OperandNamedBiosRomIsReadButNeverReplaced) {
  // A bitmap of that name would be replaced by the member archive: refused, nothing changes.
  dir_.write("bios.rom", bitmap());
  ToolRun refused = tool({"/logo", "bios.rom"});
  EXPECT_NE(refused.out.find("CAUTION: bios.rom would be overwritten by the work file bios.rom\n"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(dir_.read("bios.rom"), bitmap());
  EXPECT_EQ(dir_.read("image.bin"), built_);

  // A member archive of that name is only read: the add goes through.
  const Bytes member = storedMember(0x4000, "logo", logo());
  dir_.write("bios.rom", member);
  ToolRun added = tool({"/logo", "bios.rom"});
  EXPECT_EQ(added.status, 0) << added.out;
  EXPECT_NE(added.out.find("Combine bios.rom file to image.bin...\n"), std::string::npos)
      << added.out;
  EXPECT_EQ(dir_.read("bios.rom"), member);
  EXPECT_TRUE(contains(dir_.read("image.bin"), Bytes(member.begin(), member.end() - 1)));
}

}  // namespace
}  // namespace torva::testing
