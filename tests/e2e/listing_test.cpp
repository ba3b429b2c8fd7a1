// The /D listing as a user sees it, compared byte for byte with the expected text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/demo_image.h"
#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

// HEADING spells this name out as well, so changing the image's name here means changing it there,
// or the exact comparisons fail.
const char* const IMAGE = "bios.bin";

// The exact tests join their expected text in the order of the output: banner, heading, component
// rows, space report, microcode heading, microcode cells. One blank or newline too many anywhere
// fails them.
const std::string BANNER = "TORVA V2.01A (C) torva developers\n";
// The heading opens with an empty line, and the rule below the column titles is exactly 80
// characters long.
const std::string HEADING =
    "\n              ********     bios.bin BIOS component ********\n\n"
    " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n" +
    std::string(80, '=') + "\n";
// Fits images whose system BIOS is listed at 10000h; a test with a larger one writes its own row.
// Sizes are five hex digits at least, then KB with two decimals, padded to 16 characters:
// "10000h(64.00K)" takes 14, so two blanks follow it, while a 13-character "00020h(0.03K)" gets
// three.
const std::string SYSTEM_BIOS_ROW = "  0. System BIOS       20000h(128.00K) 10000h(64.00K)  BIOS\n";
// Four cells make one line. The listing prints this heading even for an image without microcode,
// so it also ends the expected text of the tests that have no records.
const std::string MICROCODE_HEADING =
    "\n                      ** Micro Code Information **\n"
    "Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID\n"
    "------------------+--------------------+--------------------+-------------------\n";

// Takes finished text, not numbers, so each test states the sum it expects; it checks nothing
// itself. In the cases here the used and remaining sizes add up to 30000h, for example 10000h +
// 20000h.
std::string spaceReport(const char* space, const char* used, const char* remain) {
  return std::string("\n  Total compress code space  = ") + space +
         "\n  Total compressed code size = " + used + "\n  Remain compress code space = " + remain +
         "\n";
}

// Runs "/D" on the built image in a fresh directory; the image must come out unchanged.
struct Listed {
  ToolRun run;
  std::vector<std::string> files;  // what the directory holds afterwards
};

// The checks are EXPECT and not ASSERT because a fatal assertion can only return from a void
// function. A failed check therefore still hands the output back, and the caller's own comparison
// shows what was printed.
Listed listImage(const std::vector<uint8_t>& image) {
  ScratchDir dir;
  dir.write(IMAGE, image);
  Listed listed{runTool(TORVA_BINARY, dir, {IMAGE, "/D"}), {}};
  EXPECT_EQ(listed.run.status, 0);
  EXPECT_EQ(listed.run.err, "");
  EXPECT_TRUE(dir.read(IMAGE) == image) << "the listing changed the image";
  // Must come after the run and before the return, while the directory object still exists; this
  // is how a test sees which work files the listing left.
  listed.files = dir.entries();
  return listed;
}

// For tests that care about the text alone; the status, error-output and unchanged-image checks of
// listImage() still apply. The builder is not const since the image is built here.
std::string listing(ImageBuilder& builder) { return listImage(builder.build()).run.out; }

// With nothing in the chain the used size is the system BIOS row alone: 30000h - 10000h leaves
// 20000h.
TEST(ListingE2e, EmptyChain) {
  ImageBuilder b;
  EXPECT_EQ(listing(b), BANNER + HEADING + SYSTEM_BIOS_ROW +
                            spaceReport("30000h(192.00K)", "10000h(64.00K)", "20000h(128.00K)") +
                            MICROCODE_HEADING);
}

// The compressed size is 21h above the 12345h given to the builder: 20h for the header and the one
// extra byte. Used space equals that row, so 30000h - 12366h = 1DC9Ah remains. The original size
// stays at 20000h, whatever the packed size is.
TEST(ListingE2e, LargerSystemBiosTakesItsMemberAndOneByte) {
  ImageBuilder b;
  b.systemBios(0x12345);
  EXPECT_EQ(listing(b), BANNER + HEADING +
                            "  0. System BIOS       20000h(128.00K) 12366h(72.85K)  BIOS\n" +
                            spaceReport("30000h(192.00K)", "12366h(72.85K)", "1DC9Ah(119.15K)") +
                            MICROCODE_HEADING);
}

// One component for each type in the table, so the row number, the type and the name all follow
// from the index. A type added in the middle shifts the numbers and names of the rows after it,
// and each addition changes the space report.
TEST(ListingE2e, EveryKindAndSlotName) {
  // The order is that of the expected rows, not strictly numeric: 407F and 4100 stand side by side
  // because both are listed as XGROUP CODE. The last entry, 8000, has no name of its own and is
  // listed as "Other(8000:0000)".
  const uint16_t types[] = {
      0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007, 0x4008, 0x4009, 0x400A,
      0x400B, 0x400C, 0x400D, 0x400E, 0x400F, 0x4010, 0x4011, 0x4012, 0x4013, 0x4014, 0x4015,
      0x4016, 0x4017, 0x4018, 0x4019, 0x401A, 0x401B, 0x401C, 0x401D, 0x401E, 0x401F, 0x4020,
      0x4021, 0x4022, 0x4023, 0x4024, 0x4025, 0x4026, 0x4027, 0x4028, 0x407F, 0x4100, 0x4080,
      0x4081, 0x4082, 0x4083, 0x4084, 0x4085, 0x4086, 0x4087, 0x4088, 0x4089, 0x408A, 0x408B,
      0x408C, 0x408D, 0x408E, 0x408F, 0x4090, 0x4091, 0x4092, 0x4093, 0x4094, 0x4095, 0x4096,
      0x4097, 0x4098, 0x4099, 0x409A, 0x409B, 0x409C, 0x409D, 0x409E, 0x409F, 0x40A0, 0x40A1,
      0x40A2, 0x40A3, 0x40A4, 0x40A5, 0x40A6, 0x40A7, 0x8000};
  ImageBuilder b;
  for (size_t i = 0; i < std::size(types); ++i) {
    char name[24];
    // The name carries the index in hex from 0, while the listing counts in decimal from 1: index
    // 19 is "k13" in row 20. Two digits keep the names three characters long, so the members are
    // equally large.
    std::snprintf(name, sizeof name, "k%02zX", i);
    // One byte of data gives a member of 20h bytes: 28 of header, 3 of name and 1 of data.
    b.component(types[i], name, {static_cast<uint8_t>(i)});
  }
  // The raw string starts right behind its opening bracket and ends with a newline, so it joins
  // the system BIOS row and the space report without a gap or an empty line.
  const std::string rows = R"(  1. LOGO BitMap       00001h(0.00K)   00020h(0.03K)   k00
  2. CPU micro code    00001h(0.00K)   00020h(0.03K)   k01
  3. EPA pattern       00001h(0.00K)   00020h(0.03K)   k02
  4. ACPI table        00001h(0.00K)   00020h(0.03K)   k03
  5. VSA driver        00001h(0.00K)   00020h(0.03K)   k04
  6. HPM ROM           00001h(0.00K)   00020h(0.03K)   k05
  7. HPC ROM           00001h(0.00K)   00020h(0.03K)   k06
  8. VRS ROM           00001h(0.00K)   00020h(0.03K)   k07
  9. FNT0 ROM          00001h(0.00K)   00020h(0.03K)   k08
 10. FNT1 ROM          00001h(0.00K)   00020h(0.03K)   k09
 11. FNT2 ROM          00001h(0.00K)   00020h(0.03K)   k0A
 12. FNT3 ROM          00001h(0.00K)   00020h(0.03K)   k0B
 13. FNT4 ROM          00001h(0.00K)   00020h(0.03K)   k0C
 14. FNT5 ROM          00001h(0.00K)   00020h(0.03K)   k0D
 15. YGROUP ROM        00001h(0.00K)   00020h(0.03K)   k0E
 16. MIB ROM           00001h(0.00K)   00020h(0.03K)   k0F
 17. EPA1 ROM          00001h(0.00K)   00020h(0.03K)   k10
 18. LOGO1 ROM         00001h(0.00K)   00020h(0.03K)   k11
 19. OEM0 CODE         00001h(0.00K)   00020h(0.03K)   k12
 20. OEM1 CODE         00001h(0.00K)   00020h(0.03K)   k13
 21. OEM2 CODE         00001h(0.00K)   00020h(0.03K)   k14
 22. OEM3 CODE         00001h(0.00K)   00020h(0.03K)   k15
 23. OEM4 CODE         00001h(0.00K)   00020h(0.03K)   k16
 24. OEM5 CODE         00001h(0.00K)   00020h(0.03K)   k17
 25. OEM6 CODE         00001h(0.00K)   00020h(0.03K)   k18
 26. OEM7 CODE         00001h(0.00K)   00020h(0.03K)   k19
 27. EPA2 ROM          00001h(0.00K)   00020h(0.03K)   k1A
 28. EPA3 ROM          00001h(0.00K)   00020h(0.03K)   k1B
 29. EPA4 ROM          00001h(0.00K)   00020h(0.03K)   k1C
 30. EPA5 ROM          00001h(0.00K)   00020h(0.03K)   k1D
 31. EPA6 ROM          00001h(0.00K)   00020h(0.03K)   k1E
 32. EPA7 ROM          00001h(0.00K)   00020h(0.03K)   k1F
 33. LOGO2 ROM         00001h(0.00K)   00020h(0.03K)   k20
 34. LOGO3 ROM         00001h(0.00K)   00020h(0.03K)   k21
 35. LOGO4 ROM         00001h(0.00K)   00020h(0.03K)   k22
 36. LOGO5 ROM         00001h(0.00K)   00020h(0.03K)   k23
 37. LOGO6 ROM         00001h(0.00K)   00020h(0.03K)   k24
 38. LOGO7 ROM         00001h(0.00K)   00020h(0.03K)   k25
 39. Flash ROM         00001h(0.00K)   00020h(0.03K)   k26
 40. NNOPROM           00001h(0.00K)   00020h(0.03K)   k27
 41. ROS ROM           00001h(0.00K)   00020h(0.03K)   k28
 42. XGROUP CODE       00001h(0.00K)   00020h(0.03K)   k29
 43. XGROUP CODE       00001h(0.00K)   00020h(0.03K)   k2A
 44. VGA ROM[1]        00001h(0.00K)   00020h(0.03K)   k2B
 45. VGA ROM[2]        00001h(0.00K)   00020h(0.03K)   k2C
 46. VGA ROM[3]        00001h(0.00K)   00020h(0.03K)   k2D
 47. VGA ROM[4]        00001h(0.00K)   00020h(0.03K)   k2E
 48. VGA ROM[5]        00001h(0.00K)   00020h(0.03K)   k2F
 49. VGA ROM[6]        00001h(0.00K)   00020h(0.03K)   k30
 50. PCI driver[A]     00001h(0.00K)   00020h(0.03K)   k31
 51. PCI driver[B]     00001h(0.00K)   00020h(0.03K)   k32
 52. PCI driver[C]     00001h(0.00K)   00020h(0.03K)   k33
 53. PCI driver[D]     00001h(0.00K)   00020h(0.03K)   k34
 54. PCI driver[E]     00001h(0.00K)   00020h(0.03K)   k35
 55. PCI driver[F]     00001h(0.00K)   00020h(0.03K)   k36
 56. PCI driver[G]     00001h(0.00K)   00020h(0.03K)   k37
 57. PCI driver[H]     00001h(0.00K)   00020h(0.03K)   k38
 58. PCI driver[I]     00001h(0.00K)   00020h(0.03K)   k39
 59. PCI driver[J]     00001h(0.00K)   00020h(0.03K)   k3A
 60. PCI driver[K]     00001h(0.00K)   00020h(0.03K)   k3B
 61. PCI driver[L]     00001h(0.00K)   00020h(0.03K)   k3C
 62. PCI driver[M]     00001h(0.00K)   00020h(0.03K)   k3D
 63. PCI driver[N]     00001h(0.00K)   00020h(0.03K)   k3E
 64. PCI driver[O]     00001h(0.00K)   00020h(0.03K)   k3F
 65. PCI driver[P]     00001h(0.00K)   00020h(0.03K)   k40
 66. PCI driver[Q]     00001h(0.00K)   00020h(0.03K)   k41
 67. PCI driver[R]     00001h(0.00K)   00020h(0.03K)   k42
 68. PCI driver[S]     00001h(0.00K)   00020h(0.03K)   k43
 69. PCI driver[T]     00001h(0.00K)   00020h(0.03K)   k44
 70. PCI driver[U]     00001h(0.00K)   00020h(0.03K)   k45
 71. PCI driver[V]     00001h(0.00K)   00020h(0.03K)   k46
 72. PCI driver[W]     00001h(0.00K)   00020h(0.03K)   k47
 73. PCI driver[X]     00001h(0.00K)   00020h(0.03K)   k48
 74. PCI driver[Y]     00001h(0.00K)   00020h(0.03K)   k49
 75. PCI driver[Z]     00001h(0.00K)   00020h(0.03K)   k4A
 76. ISA ROM[A]        00001h(0.00K)   00020h(0.03K)   k4B
 77. ISA ROM[B]        00001h(0.00K)   00020h(0.03K)   k4C
 78. ISA ROM[C]        00001h(0.00K)   00020h(0.03K)   k4D
 79. ISA ROM[D]        00001h(0.00K)   00020h(0.03K)   k4E
 80. ISA ROM[1]        00001h(0.00K)   00020h(0.03K)   k4F
 81. ISA ROM[2]        00001h(0.00K)   00020h(0.03K)   k50
 82. ISA ROM[3]        00001h(0.00K)   00020h(0.03K)   k51
 83. ISA ROM[4]        00001h(0.00K)   00020h(0.03K)   k52
 84. Other(8000:0000)  00001h(0.00K)   00020h(0.03K)   k53
)";
  // 84 members of 20h bytes are A80h, which on top of the system BIOS's 10000h makes 10A80h used.
  EXPECT_EQ(listing(b), BANNER + HEADING + SYSTEM_BIOS_ROW + rows +
                            spaceReport("30000h(192.00K)", "10A80h(66.62K)", "1F580h(125.38K)") +
                            MICROCODE_HEADING);
}

// Total use is 10000h + 12023h + 10023h = 32046h, which is 2046h more than the area. The remainder
// appears in hex as a 32-bit two's complement, FFFFDFBAh, but in KB as a signed number, -8.07K.
TEST(ListingE2e, OverfullAreaShowsNegativeRemainingSpace) {
  ImageBuilder b;
  b.component(0x4003, "big.bin", std::vector<uint8_t>(0x12000, 0x33))
      .component(0x4004, "vsa.bin", std::vector<uint8_t>(0x10000, 0x44));
  EXPECT_EQ(listing(b), BANNER + HEADING + SYSTEM_BIOS_ROW +
                            "  1. ACPI table        12000h(72.00K)  12023h(72.03K)  big.bin\n"
                            "  2. VSA driver        10000h(64.00K)  10023h(64.03K)  vsa.bin\n" +
                            spaceReport("30000h(192.00K)", "32046h(200.07K)", "FFFFDFBAh(-8.07K)") +
                            MICROCODE_HEADING);
}

// The zero header still gets a row, with an empty name and a compressed size of 3, and those 3
// bytes count as used: 10000h + 88h + 3 = 1008Bh. The ACPI member behind it must be neither listed
// nor counted. The blanks at the end of the second row are part of the expected text.
TEST(ListingE2e, HeaderOfZerosEndsTheWalkAfterItsRow) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", std::vector<uint8_t>(100, 1))
      .rawComponent(std::vector<uint8_t>(64, 0))
      .component(0x4003, "acpi.bin", std::vector<uint8_t>(100, 2));
  EXPECT_EQ(listing(b), BANNER + HEADING + SYSTEM_BIOS_ROW +
                            "  1. LOGO BitMap       00064h(0.10K)   00088h(0.13K)   logo.bmp\n"
                            "  2. Other(0000:0000)  00000h(0.00K)   00003h(0.00K)   \n" +
                            spaceReport("30000h(192.00K)", "1008Bh(64.14K)", "1FF75h(127.86K)") +
                            MICROCODE_HEADING);
}

// The notice stands between the space report and the microcode heading. The ROM lies outside the
// chain, so it gets no row and the used size stays at 10000h.
TEST(ListingE2e, BootBlockVgaNotice) {
  ImageBuilder b;
  b.bootBlockVga(0x14000, optionRom(64));
  EXPECT_EQ(listing(b), BANNER + HEADING + SYSTEM_BIOS_ROW +
                            spaceReport("30000h(192.00K)", "10000h(64.00K)", "20000h(128.00K)") +
                            "\n ****** On Board VGA ROM In BootBlock ******\n" + MICROCODE_HEADING);
}

// Puts the records end to end in the given order with nothing between them; no parts give an empty
// result.
std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Cells must follow the chain first and the boot block last, and run on across these sources: the
// second component completes the first line of four, and the boot block starts the next.
TEST(ListingE2e, MicrocodeOfEveryComponentAndOfTheBootBlock) {
  // The flags choose the label of a cell. The values used here cover 01 and 20 as SLOT1, 02 and 08
  // as MOBILE, 04 as SLOT2 and 10 as PPGA.
  const auto record = [](uint32_t revision, uint32_t signature, uint32_t flags) {
    return microcodeRecord({.revision = revision, .signature = signature, .flags = flags});
  };
  // This record and the one with a zero date must be passed over without ending the walk. Each
  // therefore appears in cpu0.bin, and the bad checksum also between two valid records of the boot
  // block.
  const std::vector<uint8_t> badSum = microcodeRecord({.validChecksum = false});
  const std::vector<uint8_t> noDate = microcodeRecord({.date = 0});
  ImageBuilder b;
  // The block of 2048 FFh bytes in the boot-block area, unlike an invalid record, ends the walk:
  // the valid record 44/0699 behind it is missing from the expected text.
  b.component(0x4001, "cpu0.bin",
              joined({record(0x2C, 0x0686, 0x01), badSum, record(0x0A, 0x0665, 0x02), noDate}))
      .component(0x4001, "cpu1.bin",
                 joined({record(0x10, 0x0673, 0x04), record(0x03, 0x0652, 0x10)}),
                 Method::Compressed)
      .microcodeArea(0x31000, {record(0x33, 0x06B1, 0x08), badSum, record(0x1C, 0x068E, 0x20),
                               std::vector<uint8_t>(2048, 0xFF), record(0x44, 0x0699, 0x01)});
  // Build first: the offset and length that placed() is asked for below belong to the finished
  // image. Index 1 is cpu1.bin, as the system BIOS is not counted.
  const std::vector<uint8_t> image = b.build();
  // An LZH header holds its method text at offset 2. Without this check the test could pass on a
  // stored member and never exercise decoding.
  ASSERT_EQ(std::memcmp(&image[b.placed(1).offset + 2], "-lh5-", 5), 0);
  // The compressed member's length is the writer's; the rest of the text follows from it.
  const uint32_t packed = b.placed(1).length;
  // System BIOS, then cpu0.bin (four records of 2048 bytes plus 28 of header and 8 of name =
  // 2024h), then the packed member.
  const uint32_t used = 0x10000 + 0x2024 + packed;
  char compressedRow[100];
  // The three blanks after the packed size fit only while it is below 10 KB; a second digit before
  // the point would take one of them. The original size is two records, 1000h.
  std::snprintf(compressedRow, sizeof compressedRow,
                "  2. CPU micro code    01000h(4.00K)   %05Xh(%.2fK)   cpu1.bin\n", packed,
                packed / 1024.0);
  char usedText[40];
  char remainText[40];
  std::snprintf(usedText, sizeof usedText, "%05Xh(%.2fK)", used, used / 1024.0);
  // The subtraction is unsigned, so it relies on the members fitting the area, as these small ones
  // do.
  std::snprintf(remainText, sizeof remainText, "%05Xh(%.2fK)", 0x30000 - used,
                (0x30000 - used) / 1024.0);
  const Listed listed = listImage(image);
  EXPECT_EQ(listed.run.out,
            BANNER + HEADING + SYSTEM_BIOS_ROW +
                "  1. CPU micro code    02000h(8.00K)   02024h(8.04K)   cpu0.bin\n" +
                compressedRow + spaceReport("30000h(192.00K)", usedText, remainText) +
                MICROCODE_HEADING +
                "SLOT1  2C   0686  |  MOBILE 0A   0665  |  SLOT2  10   0673  |  PPGA   03   0652\n"
                "MOBILE 33   06B1  |  SLOT1  1C   068E  |  ");
  // The decoded microcode is gone; the member copied out for decoding stays.
  EXPECT_EQ(listed.files, (std::vector<std::string>{"FILE_BUF.BIN", IMAGE}));
}

// The 35 zero-filled records in front must be stepped over, and a reader that stopped at 10000h
// would show no cell at all.
TEST(ListingE2e, MicrocodeComponentOfMoreThan64KIsReadWhole) {
  // 36 records, of which only the last one, past the first 64 KB, is valid.
  std::vector<uint8_t> data(0x12000, 0);
  const std::vector<uint8_t> last = microcodeRecord({.revision = 0x5A, .signature = 0x06F2});
  // The last record starts at 12000h - 800h = 11800h. It must be exactly 2048 bytes long, or the
  // copy would run past the end of the data.
  std::copy(last.begin(), last.end(), data.end() - 2048);
  ImageBuilder b;
  b.component(0x4001, "big.bin", data);
  const std::string out = listing(b);
  // Compares all that follows the heading, so a stray cell from the zero records fails as well as
  // a missing one.
  EXPECT_EQ(out.substr(out.find(MICROCODE_HEADING) + MICROCODE_HEADING.size()),
            "SLOT1  5A   06F2  |  ");
}

// Sets up its own directory, since listImage() starts from a fresh one that could not hold the
// user's file beforehand.
TEST(ListingE2e, WorkFileNamedOnTheCommandLineIsNotOverwritten) {
  ImageBuilder b;
  // A microcode component is needed here: it is what makes the listing want its work file.
  b.component(0x4001, "cpu.bin", microcodeRecord({}));
  ScratchDir dir;
  dir.write(IMAGE, b.build());
  const std::string mine = "the user's own file";
  dir.write("FILE_BUF.BIN", mine);
  // Another option names the file: the listing must not replace it with its own copy.
  const ToolRun run = runTool(TORVA_BINARY, dir, {IMAGE, "/logo", "FILE_BUF.BIN", "/D"});
  const std::vector<uint8_t> after = dir.read("FILE_BUF.BIN");
  EXPECT_EQ(std::string(after.begin(), after.end()), mine);
  EXPECT_NE(run.out.find("FILE_BUF.BIN is named on the command line; microcode components are not "
                         "shown.\n"),
            std::string::npos)
      << run.out;
  // With the microcode left out, no second work file may remain either.
  EXPECT_FALSE(dir.exists("CPU_FILE.STV"));
}

// Looks for selected pieces instead of the whole text, so neither their order nor the sizes are
// checked. The last piece spans two lines and fixes the order of seven microcode cells.
TEST(ListingE2e, DemoImage) {
  const Listed listed = listImage(demoImage());
  const std::string& out = listed.run.out;
  for (const char* row :
       {"  1. LOGO BitMap ", "  2. VGA ROM[1]  ", "  3. PCI driver[A] ", "  4. CPU micro code ",
        "  5. ACPI table  ", " ****** On Board VGA ROM In BootBlock ******\n",
        "SLOT1  2C   0686  |  MOBILE 0A   0665  |  SLOT2  10   0673  |  PPGA   03   0652\n"
        "SLOT1  08   068A  |  PPGA   33   06B1  |  MOBILE 1C   068E  |  "}) {
    EXPECT_NE(out.find(row), std::string::npos) << row;
  }
}

}  // namespace
}  // namespace torva::testing
