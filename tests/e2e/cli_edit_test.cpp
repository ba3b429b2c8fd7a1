// Editing through the scripting interface: every operation held against what the legacy command
// line does to the same image, all or nothing, --dry-run and --output, and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/checked_json.h"
#include "support/demo_dir.h"
#include "support/demo_image.h"
#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using nlohmann::json;

const char* const IMAGE = "demo.bin";
constexpr time_t OLD_TIME = 1000000000;

void ageFile(const ScratchDir& dir, const std::string& name) {
  const utimbuf old{OLD_TIME, OLD_TIME};
  ASSERT_EQ(::utime(dir.file(name).c_str(), &old), 0);
}

time_t mtimeOf(const ScratchDir& dir, const std::string& name) {
  struct stat info {};
  EXPECT_EQ(::stat(dir.file(name).c_str(), &info), 0);
  return info.st_mtime;
}

ToolRun tool(const ScratchDir& dir, const std::vector<std::string>& args) {
  return runTool(TORVA_BINARY, dir, args);
}

// An image with two VGA ROMs, a PCI ROM in slot B, ISA ROMs in slots A and 3, a logo, an OEM
// component and two of type codes no option names: every selector form names one of them.
std::vector<uint8_t> slotImage() {
  ImageBuilder b;
  b.component(0x4080, "one.rom", optionRom(8, 0x1002, 0x4742), Method::Compressed)
      .component(0x4081, "two.rom", optionRom(6, 0x10DE, 0x0020), Method::Compressed)
      .component(0x4087, "lan.rom", optionRom(4, 0x8086, 0x1229), Method::Compressed)
      .component(0x40A0, "isaa.rom", optionRom(2), Method::Stored)
      .component(0x40A6, "isa3.rom", optionRom(3), Method::Compressed)
      .component(0x4000, "logo.bmp", sampleData(900, 3), Method::Compressed)
      .component(0x4012, "oem.bin", sampleData(700, 4), Method::Compressed)
      .component(0x8000, "at8000.bin", sampleData(500, 5), Method::Compressed)
      .component(0xE000, "ate000.bin", sampleData(400, 6), Method::Stored);
  return b.build();
}

TEST(CliEditE2e, EverySelectorFormExtractsWhatTheLegacyExtractWrites) {
  struct Case {
    std::string selector;
    std::vector<std::string> legacy;  // the legacy options
    std::string typed;                // the answers to its prompts
  };
  const std::vector<Case> cases = {
      {"vga:1", {"/vga", "extract"}, "1legacy.out\n"},
      {"vga:2", {"/vga", "extract"}, "2legacy.out\n"},
      {"#2", {"/vga", "extract"}, "2legacy.out\n"},
      {"pci", {"/pci", "extract"}, "legacy.out\n"},
      {"pci:b", {"/pci", "extract"}, "legacy.out\n"},
      {"isa:A", {"/isa", "extract"}, "Alegacy.out\n"},
      {"isa:3", {"/isa", "extract"}, "3legacy.out\n"},
      {"logo", {"/logo", "extract"}, "legacy.out\n"},
      {"oem0", {"/oem0", "extract"}, "legacy.out\n"},
      {"#7", {"/oem0", "extract"}, "legacy.out\n"},
      {"other:8000", {"/other", "8000:0", "extract"}, "legacy.out\n"},
      {"other:E000", {"/other", "E000:0", "extract"}, "legacy.out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    ScratchDir dir;
    dir.write("bios.bin", slotImage());
    std::vector<std::string> legacy = {"bios.bin"};
    legacy.insert(legacy.end(), c.legacy.begin(), c.legacy.end());
    const ToolRun old = runTool(TORVA_BINARY, dir, legacy, c.typed);
    ASSERT_EQ(old.status, 0);
    ASSERT_TRUE(dir.exists("legacy.out")) << old.out;
    const std::vector<uint8_t> before = dir.read("bios.bin");

    const ToolRun run = tool(dir, {"--extract", c.selector + "=new.out", "bios.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.read("new.out"), dir.read("legacy.out"));
    EXPECT_EQ(dir.read("bios.bin"), before);
  }
}

TEST(CliEditE2e, SelectorsThatNameNoneOrSeveralFailWithoutAPrompt) {
  ScratchDir dir;
  dir.write("bios.bin", slotImage());
  const std::vector<uint8_t> before = dir.read("bios.bin");
  struct Case {
    std::string selector;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"vga", "\"vga\" names 2 components (#1 vga:1 one.rom, #2 vga:2 two.rom)"},
      {"isa", "\"isa\" names 2 components"},
      {"vga:3", "\"vga:3\" names no component of the image"},
      {"cpucode", "\"cpucode\" names no component"},
      {"#10", "\"#10\" names no component"},
      {"other",
       "\"other\" names 2 components (#8 other:8000 at8000.bin, #9 other:E000 ate000.bin)"},
      {"other:4012", "\"other:4012\" names no component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    for (const char* operation : {"--extract", "--release"}) {
      const std::string value =
          std::string(operation) == "--extract" ? c.selector + "=x.out" : c.selector;
      const ToolRun run = tool(dir, {operation, value, "bios.bin"});
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("operation 1 (" + std::string(operation) + " " + value + ")"),
                std::string::npos)
          << run.err;
      EXPECT_FALSE(dir.exists("x.out"));
      EXPECT_EQ(dir.read("bios.bin"), before);
    }
  }
}

// Each edit through --output, against the legacy command line on a copy of the same image.
TEST(CliEditE2e, EditsGiveTheImageBytesOfTheLegacyCommandLine) {
  struct Case {
    std::vector<std::string> edit;
    std::vector<std::string> legacy;
  };
  const std::vector<Case> cases = {
      {{"--add", "vga=vga.rom"}, {"/vga", "vga.rom"}},    // an add to the next VGA slot
      {{"--release", "pci"}, {"/pci", "release"}},        // a release
      {{"--add", "logo=pic.bmp"}, {"/logo", "pic.bmp"}},  // a replacement, converted
      {{"--add", "acpi=lan.rom"}, {"/acpi", "lan.rom"}},  // a replacement, as it is
      {{"--add", "other=lan.rom@8000:0"}, {"/other", "8000:0", "lan.rom"}},
      {{"--add", "isa=lan.rom@C800:0"}, {"/isa", "lan.rom", "C800:0"}},
      {{"--add", "isa=lan.rom"}, {"/isa", "lan.rom"}},
      {{"--release", "vga", "--add", "vga=vga.rom", "--release", "logo"},
       {"/vga", "release", "/vga", "vga.rom", "/logo", "release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit[0] + " " + c.edit[1]);
    DemoDir demo;
    const ScratchDir& dir = demo.dir;
    dir.write("legacy.bin", dir.read(IMAGE));
    std::vector<std::string> legacy = {"legacy.bin"};
    legacy.insert(legacy.end(), c.legacy.begin(), c.legacy.end());
    const ToolRun old = runTool(TORVA_BINARY, dir, legacy, "");
    ASSERT_EQ(old.status, 0) << old.out;
    ASSERT_NE(dir.read("legacy.bin"), dir.read(IMAGE)) << old.out;

    std::vector<std::string> edit = c.edit;
    edit.insert(edit.end(), {"--output", "out.bin", IMAGE});
    const ToolRun run = tool(dir, edit);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.read("out.bin"), dir.read("legacy.bin"));
    EXPECT_EQ(dir.read(IMAGE), demoImage());
    EXPECT_EQ(tool(dir, {"--verify", "out.bin"}).status, 0);
  }
}

TEST(CliEditE2e, AnAddedFileStoresItsNameWithoutDirectoriesAndItsArchivePassesLhasa) {
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  ASSERT_EQ(runShell(dir, "mkdir -p sub/dir && cp vga.rom sub/dir/other.rom").status, 0);
  const ToolRun run = tool(dir, {"--add", "vga=sub/dir/other.rom", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  const json listing = checkedJson("list", tool(dir, {"--list", "--json", IMAGE}).out);
  EXPECT_EQ(listing["components"].back()["storedName"], "other.rom");
  EXPECT_EQ(listing["components"].back()["kind"], "vga");
  if (!haveProgram("lhasa")) {
    if (std::getenv("CI") != nullptr) FAIL() << "lhasa is needed to check the member archive";
    GTEST_SKIP() << "lhasa is not installed";
  }
  // The scripting interface writes no member archive of its own: the member as the image holds
  // it, with the end byte of a one-member archive, is what the peer checks.
  EXPECT_FALSE(dir.exists("bios.rom"));
  const std::vector<uint8_t> image = dir.read(IMAGE);
  const size_t offset = listing["components"].back()["offset"];
  const size_t packed = listing["components"].back()["packedSize"];
  ASSERT_LT(offset, image.size());
  const size_t end = offset + image[offset] + 2 + packed;
  ASSERT_LE(end, image.size());
  std::vector<uint8_t> archive(image.begin() + static_cast<std::ptrdiff_t>(offset),
                               image.begin() + static_cast<std::ptrdiff_t>(end));
  archive.push_back(0);
  dir.write("member.lzh", archive);
  const ToolRun check = runShell(dir, "lhasa t member.lzh");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(CliEditE2e, WhenTheSecondOfThreeOperationsFailsNothingIsWritten) {
  const std::vector<std::vector<std::string>> cases = {
      {"--extract", "vga=first.out", "--release", "isa", "--add", "logo=pic.bmp"},
      {"--extract", "vga=first.out", "--add", "pci=missing.rom", "--release", "logo"},
      {"--release", "logo", "--add", "vga=pic.bmp", "--extract", "pci=last.out"},
      {"--add", "vga=vga.rom", "--extract-all", "vga.rom", "--release", "pci"},
  };
  for (const auto& operations : cases) {
    SCOPED_TRACE(operations[2] + " " + operations[3]);
    for (const bool toOutput : {false, true}) {
      DemoDir demo;
      const ScratchDir& dir = demo.dir;
      ageFile(dir, IMAGE);
      std::vector<std::string> args = operations;
      if (toOutput) args.insert(args.end(), {"--output", "out.bin"});
      args.push_back(IMAGE);
      const ToolRun run = tool(dir, args);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find("operation 2 (" + operations[2] + " " + operations[3] + ") failed: "),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
      EXPECT_EQ(dir.read(IMAGE), demoImage());
      EXPECT_EQ(mtimeOf(dir, IMAGE), OLD_TIME);
      EXPECT_FALSE(dir.exists("out.bin"));
      EXPECT_FALSE(dir.exists("first.out"));
      EXPECT_FALSE(dir.exists("last.out"));
    }
  }
}

TEST(CliEditE2e, ExtractAllOfTheDemoImageWithItsManifest) {
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  const ToolRun run = tool(dir, {"--extract-all", "parts", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read(IMAGE), demoImage());

  const std::vector<uint8_t> text = dir.read("parts/manifest.json");
  const json manifest = checkedJson("manifest", std::string(text.begin(), text.end()));
  const json listing = checkedJson("list", tool(dir, {"--list", "--json", IMAGE}).out);
  ASSERT_EQ(manifest["components"].size(), listing["components"].size());
  size_t bitmaps = 0;
  for (size_t i = 0; i < listing["components"].size(); ++i) {
    json record = manifest["components"][i];
    const std::string file = record["file"];
    SCOPED_TRACE(file);
    EXPECT_EQ(file.find('/'), std::string::npos);
    // The manifest holds the listing's record of each component, with its file names.
    const json bitmap = record["bitmap"];
    record.erase("file");
    record.erase("bitmap");
    // What the listing names inside an option ROM is the listing's alone.
    json listed = listing["components"][i];
    listed.erase("optionRom");
    EXPECT_EQ(record, listed);
    // Each file holds what --extract decodes, as long as the header says.
    const std::string selector = std::string("#").append(std::to_string(i));
    ASSERT_EQ(tool(dir, {"--extract", selector + "=one.out", IMAGE}).status, 0);
    const std::vector<uint8_t> bytes = dir.read("parts/" + file);
    EXPECT_EQ(bytes, dir.read("one.out"));
    EXPECT_EQ(bytes.size(), record["originalSize"].get<size_t>());
    if (!bitmap.is_null()) {
      ++bitmaps;
      const std::vector<uint8_t> bmp = dir.read("parts/" + bitmap.get<std::string>());
      ASSERT_GT(bmp.size(), 118u);
      EXPECT_EQ(bmp[0], 'B');
      EXPECT_EQ(bmp[1], 'M');
      EXPECT_EQ(bmp[28], 4);  // 16 colours
    }
  }
  EXPECT_EQ(bitmaps, 1u);  // the demo image's one logo
  EXPECT_EQ(manifest["components"][2]["file"], "02-vga1-vga.rom");
  // The logo's data is no bitmap, so its file is not named as one; the bitmap beside it is.
  EXPECT_EQ(manifest["components"][1]["file"], "01-logo-logo.bin");
  EXPECT_EQ(manifest["components"][1]["bitmap"], "01-logo.bmp");
}

// The colour of every pixel of an uncompressed 4-bit bitmap, rows as stored.
std::vector<uint32_t> bitmapColours(const std::vector<uint8_t>& bmp) {
  const auto word32 = [&bmp](size_t at) {
    return uint32_t{bmp[at]} | uint32_t{bmp[at + 1]} << 8 | uint32_t{bmp[at + 2]} << 16 |
           uint32_t{bmp[at + 3]} << 24;
  };
  const uint32_t pixels = word32(10);
  const uint32_t palette = 14 + word32(14);
  const uint32_t width = word32(18);
  const uint32_t height = word32(22) & 0x7FFFFFFF;
  const uint32_t row = (width * 4 + 31) / 32 * 4;
  std::vector<uint32_t> colours;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = pixels + size_t{y} * row + x / 2;
      if (at >= bmp.size()) return {};
      const uint8_t index = x % 2 == 0 ? bmp[at] >> 4 : bmp[at] & 0x0F;
      colours.push_back(word32(palette + 4u * index) & 0xFFFFFF);
    }
  }
  return colours;
}

// A file named *.bmp is a bitmap: the logo is converted into a 16-colour bitmap, which added
// again gives the same logo; any other name gets the data as the legacy extract writes it.
TEST(CliEditE2e, ExtractingALogoIntoABmpNameConvertsIt) {
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  ASSERT_EQ(tool(dir, {"--extract", "logo=x.bmp", "--extract", "logo=x.raw", IMAGE}).status, 0);
  const std::vector<uint8_t> bmp = dir.read("x.bmp");
  ASSERT_GT(bmp.size(), 118u);
  EXPECT_EQ(std::string(bmp.begin(), bmp.begin() + 2), "BM");
  EXPECT_EQ(bmp[28], 4);  // bits per pixel
  EXPECT_EQ(bmp[30], 0);  // not compressed
  ASSERT_EQ(runTool(TORVA_BINARY, dir, {IMAGE, "/logo", "extract"}, "legacy.out\n").status, 0);
  EXPECT_EQ(dir.read("x.raw"), dir.read("legacy.out"));

  // Added again and extracted as a bitmap: the same picture, pixel for pixel (the colours may
  // take other palette entries).
  ASSERT_EQ(tool(dir, {"--add", "logo=x.bmp", "--output", "again.bin", IMAGE}).status, 0);
  ASSERT_EQ(tool(dir, {"--extract", "logo=again.bmp", "again.bin"}).status, 0);
  const std::vector<uint32_t> picture = bitmapColours(bmp);
  EXPECT_GT(picture.size(), 0u);
  EXPECT_EQ(bitmapColours(dir.read("again.bmp")), picture);

  // Data that is no bitmap and no logo cannot go into a .bmp name.
  const ToolRun vga = tool(dir, {"--extract", "vga=v.bmp", IMAGE});
  EXPECT_EQ(vga.status, 1);
  EXPECT_NE(vga.err.find("v.bmp: the data is neither a logo bitmap nor a bitmap"),
            std::string::npos)
      << vga.err;
  EXPECT_FALSE(dir.exists("v.bmp"));
}

TEST(CliEditE2e, DryRunAndOutputLeaveTheImageUntouched) {
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  ageFile(dir, IMAGE);

  ToolRun run = tool(dir, {"--release", "pci", "--add", "vga=vga.rom", "--extract", "logo=l.out",
                           "--dry-run", "--output", "out.bin", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("#5 vga:2 vga.rom"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("(new)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("(moved from 0x012F79)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("#3 pci:A lan.rom"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("removed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Space left: "), std::string::npos) << run.out;
  EXPECT_FALSE(dir.exists("out.bin"));
  EXPECT_FALSE(dir.exists("l.out"));

  // The JSON report gives the same figures as --list of the result.
  run = tool(dir, {"--release", "pci", "--add", "vga=vga.rom", "--dry-run", "--json", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  const json document = checkedJson("edit", run.out);
  EXPECT_EQ(document["dryRun"], true);
  EXPECT_EQ(document["output"]["written"], false);
  const json& report = document["layout"];
  EXPECT_EQ(dir.read(IMAGE), demoImage());
  EXPECT_EQ(mtimeOf(dir, IMAGE), OLD_TIME);

  run = tool(dir, {"--release", "pci", "--add", "vga=vga.rom", "--output", "out.bin", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read(IMAGE), demoImage());
  EXPECT_EQ(mtimeOf(dir, IMAGE), OLD_TIME);
  const json listing = checkedJson("list", tool(dir, {"--list", "--json", "out.bin"}).out);
  EXPECT_EQ(report["space"], listing["space"]);
  ASSERT_EQ(report["components"].size(), listing["components"].size());
  for (size_t i = 0; i < listing["components"].size(); ++i) {
    EXPECT_EQ(report["components"][i]["offset"], listing["components"][i]["offset"]);
    EXPECT_EQ(report["components"][i]["space"], listing["components"][i]["space"]);
  }
  EXPECT_EQ(report["removed"].size(), 1u);
  EXPECT_EQ(tool(dir, {"--verify", "out.bin"}).status, 0);

  // In place, the image changes; an extract alone changes nothing.
  run = tool(dir, {"--extract", "pci=p.out", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(mtimeOf(dir, IMAGE), OLD_TIME);
  run = tool(dir, {"--release", "pci", "--add", "vga=vga.rom", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read(IMAGE), dir.read("out.bin"));
}

// Data extracted into a device is the whole standard output: no report line follows it.
TEST(CliEditE2e, ExtractToStandardOutput) {
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  ASSERT_EQ(tool(dir, {"--extract", "pci=lan.out", IMAGE}).status, 0);
  const ToolRun run = tool(dir, {"--extract", "pci=/dev/stdout", IMAGE});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<uint8_t> expected = dir.read("lan.out");
  EXPECT_EQ(std::vector<uint8_t>(run.out.begin(), run.out.end()), expected);
}

TEST(CliEditE2e, ExitStatuses) {
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"--extract", "vga=v.out", IMAGE}, 0},
      {{"--release", "isa", IMAGE}, 1},
      {{"--add", "vga=missing.rom", "--dry-run", IMAGE}, 1},
      {{"--extract", "vga=" + std::string(IMAGE), "--output", "o.bin", IMAGE}, 1},
      {{"--extract", "vga=v.out", "--extract-all", "no/such/dir", IMAGE}, 1},
      {{"--release", "pci", "--output", "/dev/null", IMAGE}, 1},
      {{"--extract", "vga", IMAGE}, 2},
      {{"--release", "vga:9", IMAGE}, 2},
      {{"--add", "other=x.bin", IMAGE}, 2},
      {{"--add", "nosuchkind=x.bin", IMAGE}, 2},
      {{"--dry-run", IMAGE}, 2},
      {{"--list", "--release", "vga", IMAGE}, 2},
      {{"--release", "vga"}, 2},
      {{"--release", "vga", "missing.bin"}, 3},
      {{"--extract-all", "parts", "missing.bin"}, 3},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const ToolRun run = tool(dir, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_NE(run.err, "");
    }
    EXPECT_EQ(dir.read(IMAGE), demoImage());
  }
}

// An add that the checks refuse says which file and what is wrong; the legacy line's text for
// the same file stays its own.
TEST(CliEditE2e, RefusedInputsAreNamedWithWhatIsWrong) {
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  std::vector<uint8_t> isa = optionRom(4);
  isa[100] = static_cast<uint8_t>(isa[100] + 0x5A);  // the 8-bit sum is now 0x5A
  dir.write("isa.rom", isa);
  dir.write("text.rom", std::string("not a ROM at all"));
  struct Case {
    std::string add;
    std::string message;
  };
  const Case cases[] = {
      {"isa=text.rom@C800:0", "text.rom: no 55 AA signature at offset 0"},
      {"vga=text.rom", "text.rom: no 55 AA signature at offset 0"},
      {"isa=isa.rom", "isa.rom: the 8-bit sum of its 2048 bytes is 0x5A, not 0"},
  };
  for (const Case& c : cases) {
    const ToolRun run = tool(dir, {"--add", c.add, IMAGE});
    EXPECT_EQ(run.status, 1) << c.add;
    EXPECT_EQ(run.err, "torva: error: operation 1 (--add " + c.add + ") failed: " + c.message +
                           "; nothing was written\n");
    EXPECT_EQ(dir.read(IMAGE), demoImage());
  }
  const ToolRun legacy = tool(dir, {IMAGE, "/isa", "text.rom"});
  EXPECT_NE(legacy.out.find("CAUTION: text.rom file is not BIOS ROM"), std::string::npos)
      << legacy.out;
}

// The VGA ROM in the boot block: added with bootvga as the legacy /btvga adds it, byte for byte,
// and extracted as the ROM that was added.
TEST(CliEditE2e, BootVgaIsAddedAsByBtvgaAndExtracted) {
  ScratchDir dir;
  ImageBuilder b(0x60000);
  b.bootRecord(2, 0xF800, 0x000F, 0x0000)  // banked; the record above the room
      .bootBlockVga(0x1C000)
      .component(0x4000, "logo.bmp", sampleData(900, 3), Method::Compressed);
  const std::vector<uint8_t> built = b.build();
  dir.write("legacy.bin", built);
  dir.write("scripting.bin", built);
  const std::vector<uint8_t> rom = optionRom(0x0F);
  dir.write("vga.rom", rom);

  const ToolRun legacy = runTool(TORVA_BINARY, dir, {"legacy.bin", "/btvga", "vga.rom"});
  ASSERT_EQ(legacy.status, 0) << legacy.out;
  ASSERT_NE(legacy.out.find("Adding vga.rom into BootBlock ..... Success"), std::string::npos)
      << legacy.out;
  const ToolRun scripting = tool(dir, {"--add", "bootvga=vga.rom", "scripting.bin"});
  ASSERT_EQ(scripting.status, 0) << scripting.err;
  EXPECT_EQ(dir.read("scripting.bin"), dir.read("legacy.bin"));
  EXPECT_NE(dir.read("scripting.bin"), built);

  ASSERT_EQ(tool(dir, {"--extract", "bootvga=b.rom", "scripting.bin"}).status, 0);
  EXPECT_EQ(dir.read("b.rom"), rom);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  dir.write("demo.bin", demoImage());
  const Case cases[] = {
      {{"--release", "bootvga", "scripting.bin"}, 2, "can't be released"},
      {{"--extract", "bootvga:1=x.rom", "scripting.bin"}, 2, "has no slot"},
      {{"--extract", "bootvga=x.rom", "legacy-empty.bin"}, 3, "no such file"},
      // The demo image has no banked boot block: as for /btvga, no room to add to.
      {{"--add", "bootvga=vga.rom", "demo.bin"}, 1, "demo.bin has no boot-block VGA room"},
  };
  for (const Case& c : cases) {
    const ToolRun run = tool(dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.args[1];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(dir.read("demo.bin"), demoImage());
  // An image whose room holds no ROM has none to extract.
  dir.write("empty.bin", built);
  const ToolRun none = tool(dir, {"--extract", "bootvga=x.rom", "empty.bin"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("empty.bin holds no VGA ROM in its boot-block room"), std::string::npos)
      << none.err;
  EXPECT_FALSE(dir.exists("x.rom"));
}

// An edit with --json prints one document whatever the outcome: each operation and its outcome,
// the messages, the layout and what was written; a failure still gives the document (with the
// same status) and its message on standard error.
TEST(CliEditE2e, JsonReportsEveryOperationAlsoWhenOneFails) {
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  const std::vector<std::string> failing = {"--extract", "logo=l.out", "--add", "vga=missing.rom",
                                            "--release", "pci",        IMAGE};
  const ToolRun plain = tool(dir, failing);
  std::vector<std::string> withJson = failing;
  withJson.insert(withJson.begin(), "--json");
  const ToolRun run = tool(dir, withJson);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.status, plain.status);
  EXPECT_EQ(run.err, plain.err);
  EXPECT_NE(run.err.find("operation 2 (--add vga=missing.rom) failed"), std::string::npos);
  const json failed = checkedJson("edit", run.out);
  EXPECT_EQ(failed["status"], 1);
  ASSERT_EQ(failed["operations"].size(), 3u);
  EXPECT_EQ(failed["operations"][0]["outcome"], "done");
  EXPECT_EQ(failed["operations"][1]["outcome"], "failed");
  EXPECT_EQ(failed["operations"][2]["outcome"], "not-run");
  ASSERT_EQ(failed["errors"].size(), 1u);
  EXPECT_EQ(failed["errors"][0]["operation"], 2);
  EXPECT_EQ(failed["layout"], nullptr);
  EXPECT_EQ(failed["output"]["written"], false);
  EXPECT_FALSE(dir.exists("l.out"));
  EXPECT_EQ(dir.read(IMAGE), demoImage());

  // Done: the document alone on standard output, with the files and the image written.
  const ToolRun done =
      tool(dir, {"--json", "--extract", "logo=l.out", "--add", "vga=vga.rom", IMAGE});
  ASSERT_EQ(done.status, 0) << done.err;
  const json report = checkedJson("edit", done.out);
  EXPECT_EQ(report["operations"][1]["outcome"], "done");
  ASSERT_EQ(report["files"].size(), 1u);
  EXPECT_EQ(report["files"][0]["path"], "l.out");
  EXPECT_EQ(report["files"][0]["written"], true);
  EXPECT_EQ(report["output"]["path"], IMAGE);
  EXPECT_EQ(report["output"]["written"], true);
  const json listing = checkedJson("list", tool(dir, {"--list", "--json", IMAGE}).out);
  EXPECT_EQ(report["layout"]["space"], listing["space"]);
  EXPECT_EQ(report["layout"]["components"].size(), listing["components"].size());

  // An image that cannot be used: status 3, and still a document.
  const ToolRun missing = tool(dir, {"--json", "--release", "pci", "missing.bin"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err, "");
  const json unusable = checkedJson("edit", missing.out);
  EXPECT_EQ(unusable["status"], 3);
  EXPECT_EQ(unusable["errors"][0]["code"], "image-unusable");
}

// What the checks of an add find: a warning line, and the add goes on; with --strict the run
// fails and writes nothing.
TEST(CliEditE2e, ChecksOfWhatIsAddedWarnAndStrictFails) {
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  std::vector<uint8_t> wrongSum = optionRom(4, 0x10EC, 0x8139);
  wrongSum[100] = static_cast<uint8_t>(wrongSum[100] + 0x21);
  dir.write("sum.rom", wrongSum);
  MicrocodeFields broken;
  broken.validChecksum = false;
  dir.write("code.bin", microcodeRecord(broken));
  struct Case {
    std::string add;
    std::string warning;
    std::string code;
  };
  const Case cases[] = {
      {"pci=sum.rom", "sum.rom: the 8-bit sum of its 2048 bytes is 0x21, not 0", "option-rom-sum"},
      {"cpucode=code.bin",
       "code.bin: the update at offset 0x0 has a wrong checksum: its 32-bit words sum to "
       "0x00000001, not 0",
       "microcode-checksum"},
      {"cpucode=pic.bmp", "pic.bmp: begins with \"BM\": a bitmap, not a microcode update",
       "bitmap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.add);
    const ToolRun warned = tool(dir, {"--add", c.add, "--output", "out.bin", IMAGE});
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_EQ(warned.err, "torva: warning: " + c.warning + "\n");
    EXPECT_TRUE(dir.exists("out.bin"));
    (void)runShell(dir, "rm -f out.bin");

    const ToolRun strict =
        tool(dir, {"--json", "--strict", "--add", c.add, "--output", "out.bin", IMAGE});
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.err.find("torva: warning: " + c.warning + "\n"), std::string::npos)
        << strict.err;
    EXPECT_NE(strict.err.find("--strict makes every warning fail the run"), std::string::npos)
        << strict.err;
    EXPECT_FALSE(dir.exists("out.bin"));
    const json report = checkedJson("edit", strict.out);
    ASSERT_EQ(report["warnings"].size(), 1u);
    EXPECT_EQ(report["warnings"][0]["code"], c.code);
    EXPECT_EQ(report["warnings"][0]["text"], c.warning);
    EXPECT_EQ(report["errors"][0]["code"], "strict");
  }
  EXPECT_EQ(dir.read(IMAGE), demoImage());
}

}  // namespace
}  // namespace torva::testing
