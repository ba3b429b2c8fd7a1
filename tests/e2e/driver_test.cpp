// The command driver end to end: banner, usage, image name, stop rules, finishing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

// Starts the tool as a user would, from a scratch directory, and compares its output, exit status
// and the image bytes afterwards. The fixture links the tool into that directory and passes
// arguments and environment entries to it. The tests cover which command lines print the usage
// text, how the image name is found, what ends a run early and how the two checksum bytes are
// rewritten. The helpers sumOf and prepareChecksum work out the expected sums independently of the
// tool.
const std::string BANNER = "TORVA V2.01A (C) torva developers\n";

// Tests compare this text byte for byte, spacing included. It names the program as ./torva in
// three places, which usage() replaces for the Windows program.
const std::string USAGE =
    "Syntax:\n"
    "     ./torva InputFile [/other] [8000:0] [RomFile|Release|Extract]\n"
    "     ./torva InputFile [/D|logo|vga....] [RomFile|Release|Extract]\n"
    "          InputFile   : System BIOS to be added with Option ROMs\n"
    "          /D          : For display all combined ROMs informations in BIOS\n"
    "          /epa|epa1-7 : Add EPA LOGO BitMap to System BIOS\n"
    "          /logo|logo1-7: Add OEM LOGO BitMap to System BIOS\n"
    "          /oem0-7     : Add special OEM ROM to System BIOS\n"
    "          /err        : Return error code after executed\n"
    "          /btvga      : Add VGA ROM to Boot Rom Block Area.\n"
    // 80 characters; the console's wrap supplies the line end.
    "          /isa        : Add ISA BIOS ROM to System BIOS.(/isa Filename [xxxx:0])\n"
    "          /vga, /logo, /pci, /tvxflash, /cpucode, /epa, /acpitbl, /vsa, /hpm\n"
    "          /hpc, /fnt0 - 5, /ros, /nnoprom, /mib\n"
    "\n"
    "          RomFile   : File name of option ROM to add-in\n"
    "          Release   : Release option ROM in current system BIOS\n"
    "          Extract   : Extract option ROM to File in current system BIOS\n"
    "                      <<< Examples >>>\n"
    "            ./torva 6k9qe000.bin /D\n";

// The usage text as the tool prints it. Wine starts torva.exe under its Windows path on drive Z:,
// which is longer than 19 characters and so shown in the drive-letter form.
std::string usage() {
  if (!toolIsWindowsProgram(TORVA_BINARY)) return USAGE;
  std::string text = USAGE;
  // 7 is the length of "./torva". The replacement does not contain that text, so searching again
  // from the same position finds the next occurrence and the loop ends.
  for (size_t at = text.find("./torva"); at != std::string::npos; at = text.find("./torva", at)) {
    text.replace(at, 7, "Z:\\...\\torva.exe");
  }
  return text;
}

// The tool, started as "./torva" from the scratch directory.
class DriverE2eTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so no image or link carries over
  // between tests.
  ScratchDir dir;

  // The link lets the tool run under the short name shown in the usage text. It also means that
  // "torva" appears in every directory listing checked below.
  void SetUp() override { ASSERT_EQ(::symlink(TORVA_BINARY, dir.file("torva").c_str()), 0); }
  ToolRun torva(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return runTool("./torva", dir, args, "", env);
  }
  // Returns the bytes as written, so that a test can compare them with the image after the run.
  std::vector<uint8_t> put(const std::string& name, ImageBuilder& builder) {
    std::vector<uint8_t> bytes = builder.build();
    dir.write(name, bytes);
    return bytes;
  }
};

// Sums the bytes from `from` up to but not including `to`, modulo 256: 0xFF and 0x02 give 0x01.
uint8_t sumOf(const std::vector<uint8_t>& bytes, uint32_t from, uint32_t to) {
  uint8_t sum = 0;
  for (uint32_t i = from; i < to; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

// Sets the checksum bytes to a and b and one free byte so that the area sums to s.
void prepareChecksum(std::vector<uint8_t>& bytes, uint32_t areaStart, uint32_t page,
                     uint32_t freeByte, uint8_t a, uint8_t b, uint8_t s) {
  bytes[page + 0xFFE] = a;
  bytes[page + 0xFFF] = b;
  // The free byte must lie inside the summed range. It is cleared first so that its old value does
  // not count. If the rest then sums to 0x30 and s is 0x20, it becomes 0xF0, because 0x30 + 0xF0
  // ends in 0x20.
  bytes[freeByte] = 0;
  bytes[freeByte] = static_cast<uint8_t>(s - sumOf(bytes, areaStart, page + 0xFFE));
}

TEST_F(DriverE2eTest, UsageTextByteForByte) {
  ToolRun run = torva({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, BANNER + usage());
  EXPECT_EQ(run.err, "");
}

TEST_F(DriverE2eTest, WhichCommandLinesPrintTheUsageText) {
  ImageBuilder builder(0x40000);
  put("img.bin", builder);
  // Names img.bin through the environment, for command lines that start with an option and carry
  // no image name.
  const std::vector<std::string> last = {"_last=img"};
  struct Case {
    std::vector<std::string> args;
    bool withLast;
    bool usage;
  };
  // Some accepted lines name a file that does not exist, such as v.rom. Such a run may still fail,
  // but it must not print the usage text.
  const Case cases[] = {
      {{"img.bin"}, false, true},  // an image name alone
      {{"/vga"}, true, true},      // only some options may stand alone
      {{"/D"}, true, false},
      {{"/btvga"}, true, false},             // alone, /btvga is accepted ...
      {{"img.bin", "/btvga"}, false, true},  // ... after an image name it is not
      {{"img.bin", "/vga"}, false, true},
      {{"img.bin", "/logo"}, false, false},
      {{"img.bin", "/vga", "v.rom"}, false, false},
      {{"img.bin", "/D", "x"}, false, true},  // /D first and followed by anything
      {{"/D", "x"}, true, true},
      {{"/err", "/D"}, true, false},
      {{"/err", "img.bin", "/D"}, false, false},  // after /err, the image name comes next
      {{"/err", "img.bin"}, false, true},
      {{"/err", "img.bin", "/vga"}, false, true},
      {{"/err", "img.bin", "/oem5"}, false, true},
      {{"/err"}, false, true},
      {{"img.bin", "/nothing", "x"}, false, true},
  };
  for (const Case& test : cases) {
    std::string line;
    for (const std::string& arg : test.args) line += arg + " ";
    ToolRun run = torva(test.args, test.withLast ? last : std::vector<std::string>{});
    EXPECT_EQ(run.out.find("Syntax:") != std::string::npos, test.usage) << line << "\n" << run.out;
    if (test.usage) {
      // The full comparison shows that nothing was printed besides the banner and the usage text.
      EXPECT_EQ(run.out, BANNER + usage()) << line;
      // Under /err a command line that did nothing but print the usage fails.
      EXPECT_EQ(run.status, test.args[0] == "/err" ? 1 : 0) << line;
    }
  }
}

TEST_F(DriverE2eTest, ErrFollowedByTheImageNameReportsFailedOptions) {
  ImageBuilder builder(0x40000);
  put("img.bin", builder);
  const std::vector<uint8_t> before = dir.read("img.bin");
  // missing.rom is never created, so the option fails. /err turns that into status 1 and a line in
  // the report, and the image must stay as it was.
  ToolRun run = torva({"/err", "img.bin", "/vga", "missing.rom"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("!!! Combine VGA have some error.\n"), std::string::npos) << run.out;
  EXPECT_EQ(dir.read("img.bin"), before);
}

TEST_F(DriverE2eTest, ImageNameFromTheLastEntry) {
  struct Case {
    std::vector<std::string> env;
    std::string message;
  };
  // The entry's name matches in any letter case, ".bin" is added to its value, and the first
  // usable entry wins. _lastx, last and _las are different names and do not count.
  const Case cases[] = {
      {{"_LAST=abc"}, "abc.bin file not found"},
      {{"_last=", "_LaSt=second"}, "second.bin file not found"},  // 6 characters: skipped
      {{"_lastx=no", "_last=yes"}, "yes.bin file not found"},
      {{"_last=first", "_last=second"}, "first.bin file not found"},
      {{"last=abc", "_las=x"}, "Not settype so unknow BIOS file name..."},
  };
  for (const Case& test : cases) {
    ToolRun run = torva({"/D"}, test.env);
    EXPECT_EQ(run.out, BANNER + test.message) << test.env[0];
    EXPECT_EQ(run.status, 0);
    // Under /err, a run that found no image to work on fails.
    ToolRun strict = torva({"/err", "/D"}, test.env);
    // /err changes the status and leaves the output as it was.
    EXPECT_EQ(strict.out, run.out) << test.env[0];
    EXPECT_EQ(strict.status, 1) << test.env[0];
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"torva"});  // nothing created
}

TEST_F(DriverE2eTest, ImageNotFound) {
  ToolRun run = torva({"missing.bin", "/D"});
  EXPECT_EQ(run.out, BANNER + "missing.bin file not found");
  // Without /err, even a missing image ends with status 0.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"torva"});
}

TEST_F(DriverE2eTest, BtvgaWithoutABankedBootBlockSaysSoStopsAndRewritesTheChecksum) {
  ImageBuilder builder(0x40000);
  builder.noChecksum();
  std::vector<uint8_t> before = put("img.bin", builder);
  // /logo and /D come after the option that ends the run. The exact output below shows that
  // neither was carried out.
  ToolRun run = torva({"img.bin", "/btvga", "vga.rom", "/logo", "pic.bmp", "/D"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            BANNER + "WARNING : img.bin has no boot-block VGA room: /btvga ends the run here.\n");
  std::vector<uint8_t> after = dir.read("img.bin");
  uint8_t sum = sumOf(before, 0, 0x30FFE);
  EXPECT_EQ(after[0x30FFE], sum);
  // Both checksum bytes were 0xFF. The second takes its old value plus the change in the first, so
  // here both end up equal to the sum.
  EXPECT_EQ(after[0x30FFF], static_cast<uint8_t>(0xFF + sum - 0xFF));
  // Puts the checksum bytes back to 0xFF so that the comparison covers the rest of the image.
  after[0x30FFE] = after[0x30FFF] = 0xFF;
  EXPECT_EQ(after, before);  // nothing else changed
}

TEST_F(DriverE2eTest, BadOtherAddressStopsWithAMessage) {
  ImageBuilder builder(0x40000);
  put("img.bin", builder);
  // G is not a hexadecimal digit, so the address is rejected, and the /logo that follows adds
  // nothing to the output.
  ToolRun run = torva({"img.bin", "/other", "80G0:0", "rom.bin", "/logo", "pic.bmp"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, BANNER + "Input parameter 80G0:0 error.");
}

TEST_F(DriverE2eTest, ChecksumArithmetic) {
  // page is the start of the 4 KB page whose last two bytes hold the checksum. pageWord goes into
  // the boot record and selects that page when the image is banked.
  struct Case {
    const char* what;
    uint32_t size;
    uint16_t pageWord;
    uint32_t page;
  };
  const Case cases[] = {
      {"not banked", 0x40000, 0x0000, 0x30000},
      {"banked, bank 15", 0x60000, 0x000F, 0x5F000},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ImageBuilder builder(test.size);
    builder.bootRecord(2, 0x100, test.pageWord, 0x8000);
    std::vector<uint8_t> bytes = builder.build();
    // The area is made to sum to 0x20 while the stored bytes are 0x12 and 0x34, so both have to
    // change.
    prepareChecksum(bytes, 0, test.page, 0x18000, 0x12, 0x34, 0x20);
    dir.write("img.bin", bytes);
    // A stop at a bad address still finishes the run.
    ToolRun run = torva({"img.bin", "/other", "x", "rom.bin"});
    EXPECT_EQ(run.status, 0);
    std::vector<uint8_t> after = dir.read("img.bin");
    EXPECT_EQ(after[test.page + 0xFFE], 0x20);
    // 0x34 + 0x20 - 0x12 = 0x42: the second byte follows the change in the first.
    EXPECT_EQ(after[test.page + 0xFFF], 0x42);
  }
}

TEST_F(DriverE2eTest, LargeImageChecksumRangeStartsAtTheFirstHeaderFound) {
  ImageBuilder builder(0x60000);
  // 0x20000 bytes of one value sum to 0 modulo 256, which would hide whether the tool counted
  // them. The patched bytes below the header at 0x20000 make the two possible ranges give
  // different sums.
  builder.systemBios(0x9000, 0x20000, "BIOS", 0x20000).patch(0x100, {0x01, 0x02, 0x03});
  std::vector<uint8_t> bytes = builder.build();
  bytes[0x50FFE] = bytes[0x50FFF] = 0;
  dir.write("img.bin", bytes);
  ToolRun run = torva({"img.bin", "/other", "x", "rom.bin"});
  EXPECT_EQ(run.status, 0);
  std::vector<uint8_t> after = dir.read("img.bin");
  // `bytes` is the image from before the run. The range stops short of the checksum, so the
  // rewritten bytes do not affect the expected value.
  EXPECT_EQ(after[0x50FFE], sumOf(bytes, 0x20000, 0x50FFE));
  EXPECT_NE(after[0x50FFE], sumOf(bytes, 0, 0x50FFE));
}

TEST_F(DriverE2eTest, ImagesThatCannotBeLaidOutAreRefusedUnchanged) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"smaller than 128 KB", std::vector<uint8_t>(0x10000, 0xFF), "too small"},
      {"384 KB without \"-LH\"", std::vector<uint8_t>(0x60000, 0xFF), "no \"-LH\" method"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    dir.write("img.bin", test.bytes);
    ToolRun run = torva({"img.bin", "/logo", "pic.bmp"});
    // A refusal gives status 1 even without /err, unlike a missing image.
    EXPECT_EQ(run.status, 1);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the output begins with the banner and the image name.
    EXPECT_EQ(run.out.rfind(BANNER + "img.bin ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(test.message), std::string::npos) << run.out;
    EXPECT_EQ(dir.read("img.bin"), test.bytes);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"img.bin", "torva"}));
  }
}

}  // namespace
}  // namespace torva::testing
