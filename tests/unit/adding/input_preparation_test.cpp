/*
 * Tests prepareComponentInput, which turns an option and its operand, or the option's default
 * file, into data ready to be stored in the image. The fixture sets up the option, runs the
 * preparation and keeps the outcome. Tests then look at the prepared input, the console text and
 * the files left in the scratch directory. A plain input is compressed into the archive bios.rom,
 * an LZH member is taken over with its header adjusted, and boot-block VGA uses the ROM file
 * directly. Output builds up over the calls of one test, so later checks compare only the part
 * after a remembered size.
 */
#include "adding/input_preparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adding/logo_bitmap.h"
#include "adding/mib_document.h"
#include "image/member_files.h"
#include "platform/console.h"
#include "support/image_builder.h"
#include "support/run_fixture.h"
#include "support/test_material.h"
#include "support/tool_runner.h"

namespace torva::adding {
namespace {

using Bytes = std::vector<uint8_t>;
using chain::Preparation;
using chain::PreparedInput;
using testing::executable;
using testing::ImageBuilder;
using testing::optionRom;
using testing::RunFixture;
using testing::sampleData;
using testing::storedMember;

// The error bit of a kind; kinds above 32 have none.
constexpr uint32_t bit(image::OptionKind kind) {
  const int number = image::kindNumber(kind);
  // Kind number 1 maps to bit 0 and 32 to bit 31. Shifting a 32-bit value by 32 or more is
  // undefined, hence the zero for higher numbers.
  return number <= 32 ? 1u << (number - 1) : 0;
}

// A small 4-bit bitmap, `height` rows of 8 pixels.
Bytes bitmap(uint32_t height = 2) {
  // 118 is the 14-byte file header, the 40-byte info header and 16 palette entries of 4 bytes. A
  // row of 8 pixels at 4 bits takes exactly 4 bytes, so no row padding is needed. The height is
  // stored in one byte and must stay below 256.
  Bytes b(118 + 4 * height, 0);
  b[0] = 'B';
  b[1] = 'M';
  b[10] = 118;
  b[18] = 8;
  b[22] = static_cast<uint8_t>(height);
  b[28] = 4;
  // Sets just the blue byte of each palette entry: entry 0 is black and the other fifteen are
  // rising shades of blue.
  for (int i = 0; i < 16; ++i) b[54 + 4 * i] = static_cast<uint8_t>(0x10 * i);
  for (size_t i = 118; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37);
  return b;
}

// An ISA ROM of `blocks` blocks whose bytes sum to `sum` over its declared length.
Bytes isaRom(uint8_t blocks, uint8_t sum = 0, size_t length = 0) {
  // A length of 0 derives the size from the blocks, with at least one block, so size byte 0 still
  // gives 512 bytes.
  Bytes rom(length != 0 ? length : std::max<size_t>(blocks, 1) * 512, 0x11);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = blocks;
  // The sum covers the declared length but never runs past the file. With size byte 0 it covers
  // the whole file.
  const size_t declared = blocks != 0 ? std::min<size_t>(blocks * 512u, rom.size()) : rom.size();
  uint8_t total = 0;
  for (size_t i = 0; i < declared - 1; ++i) total = static_cast<uint8_t>(total + rom[i]);
  rom[declared - 1] = static_cast<uint8_t>(sum - total);
  return rom;
}

class InputPreparation : public ::testing::Test {
 protected:
  // The default name lets this serve as the default constructor the tests need, while a derived
  // fixture can pass another image name.
  explicit InputPreparation(const std::string& imageName = "image.bin")
      : fixture(builder.systemBios(0x9000), imageName) {}

  // Runs the option with its arguments (option first), as the driver would set it up.
  // `bare`: the arguments after the option are not its operand.
  Preparation prepare(image::OptionKind optionKind, std::vector<std::string> arguments,
                      const char* loadAddress = "7000:0", bool bare = false) {
    fixture.option(optionKind, 0x4000, std::move(arguments), loadAddress);
    // Has to follow option(), which sets the request up. The names stay in the argument list, and
    // only the operand is taken away.
    if (bare) fixture.request().operand.reset();
    // Drops what an earlier call in the same test left, so that old data cannot pass for a result
    // of this one.
    prepared = PreparedInput();
    kind = optionKind;
    outcome = prepareComponentInput(fixture.ctx(), fixture.request(), prepared);
    return outcome;
  }

  // Decodes the first member of `archive` and returns its data.
  Bytes decoded(const std::string& archive = "bios.rom") {
    // Goes through the codec instead of comparing packed bytes, so the tests do not depend on how
    // well the data was compressed. The plain relative name works because the fixture's directory
    // is the current one.
    image::extractFirstMember(fixture.ctx().codec, fixture.ctx().codecTexts, archive,
                              "decoded.out");
    return fixture.dir().read("decoded.out");
  }

  // In the member header byte 21 holds the name's length and the name starts at byte 22. An
  // archive too short for that gives an empty name.
  static std::string storedName(const Bytes& archive) {
    return archive.size() > 22
               ? std::string(archive.begin() + 22, archive.begin() + 22 + archive[21])
               : std::string();
  }

  // Reads from the current position, so comparing the result with a whole file also checks that
  // the input was handed over at its start. A second call would return only what is left. At most
  // 256 KiB are read, and no input gives an empty result.
  Bytes inputBytes() {
    Bytes bytes(0x40000);
    bytes.resize(prepared.input ? prepared.input->read(bytes.data(), bytes.size()) : 0);
    return bytes;
  }

  void write(const std::string& name, const Bytes& bytes) { fixture.dir().write(name, bytes); }
  bool exists(const std::string& name) { return fixture.dir().exists(name); }
  const std::string& out() { return fixture.out(); }
  // The error bit the driver records for the last preparation's outcome (with /err), and whether
  // it stops the run.
  uint32_t errors() const {
    return outcome == Preparation::Missing || outcome == Preparation::Rejected ? bit(kind) : 0;
  }
  bool stopped() const {
    return outcome == Preparation::Rejected || outcome == Preparation::Stopped;
  }

  image::OptionKind kind = image::OptionKind::None;
  Preparation outcome = Preparation::Prepared;
  // Must be declared before the fixture, since members are constructed in this order and the
  // fixture is built from the builder.
  ImageBuilder builder;
  RunFixture fixture;
  PreparedInput prepared;
};

TEST(IsaSegment, ParsesHexadecimalUpToTheColon) {
  struct Case {
    const char* text;
    std::optional<uint16_t> segment;
  };
  // The value keeps its low 16 bits: 1D000 becomes D000, and C8000 without a colon becomes 8000.
  // An empty text or one that starts with a slash counts as no address and gives 0, while a
  // character that is not hexadecimal before the colon gives no value at all.
  for (Case c : {Case{"D000:0", 0xD000}, Case{"c800:0", 0xC800}, Case{"1D000:0", 0xD000},
                 Case{"0:0", 0}, Case{"/vga", 0}, Case{"", 0}, Case{"C8000", 0x8000},
                 Case{"C8Z0:0", std::nullopt}, Case{"rom.bin", std::nullopt}}) {
    EXPECT_EQ(chain::parseIsaSegment(c.text), c.segment) << c.text;
  }
}

TEST_F(InputPreparation, IsaAddressChoosesTypeCodeAndSegment) {
  struct Case {
    std::vector<std::string> arguments;
    uint16_t typeCode;
    uint16_t segment;
    const char* loadAddress;
  };
  write("isa.rom", isaRom(4));
  const std::vector<Case> cases = {
      {{"/isa", "isa.rom", "D000:0"}, 0x40A0, 0xD000, "40A0:0"},
      {{"/isa", "isa.rom", "1D000:0"}, 0x40A0, 0xD000, "40A0:0"},
      {{"/isa", "isa.rom"}, 0x40A4, 0, "40A4:0"},
      {{"/isa", "isa.rom", "0:0"}, 0x40A4, 0, "40A4:0"},
      {{"/isa", "isa.rom", "/vga"}, 0x40A4, 0, "40A4:0"},
  };
  for (const Case& c : cases) {
    // The load address starts as 40A0:0 in every case. A nonzero segment keeps it, while a missing
    // or zero one, or another option in that place, changes the type code to 40A4.
    ASSERT_EQ(prepare(image::OptionKind::Isa, c.arguments, "40A0:0"), Preparation::Prepared)
        << c.arguments.size();
    EXPECT_EQ(fixture.request().typeCode, c.typeCode);
    EXPECT_EQ(fixture.request().isaAddress.segment, c.segment);
    EXPECT_EQ(fixture.request().loadAddressText, c.loadAddress);
    // The member archive carries the load address that was chosen.
    Bytes archive = fixture.dir().read("bios.rom");
    // Bytes 17 and 18 of the header hold the load segment, low byte first.
    EXPECT_EQ(archive[17] | archive[18] << 8, c.typeCode);
  }
}

TEST_F(InputPreparation, BadIsaAddressStopsWithoutAnErrorOrAnyWork) {
  write("isa.rom", isaRom(4));
  EXPECT_EQ(prepare(image::OptionKind::Isa, {"/isa", "isa.rom", "C8Z0:0"}), Preparation::Stopped);
  EXPECT_EQ(out(), "Input parameter C8Z0:0 error.");
  EXPECT_TRUE(stopped());
  EXPECT_EQ(errors(), 0u);
  // The address is judged before the ROM is compressed, so no archive may appear.
  EXPECT_FALSE(exists("bios.rom"));
}

TEST_F(InputPreparation, OperandThatCannotBeOpenedIsRejected) {
  EXPECT_EQ(prepare(image::OptionKind::Logo, {"/logo", "absent.bmp"}), Preparation::Rejected);
  EXPECT_EQ(out(), "Can't open absent.bmp file\n\n");
  EXPECT_EQ(errors(), bit(image::OptionKind::Logo));
  EXPECT_TRUE(stopped());

  // A directory exists under its name but cannot be read as an input, so it must be reported like
  // a missing file.
  ASSERT_TRUE(std::filesystem::create_directory("folder"));
  EXPECT_EQ(prepare(image::OptionKind::Logo, {"/logo", "folder"}), Preparation::Rejected);
  EXPECT_NE(out().find("Can't open folder file\n\n"), std::string::npos);
}

// Changes a member's bytes in place and makes its header sum right again.
Bytes edited(Bytes member, const std::function<void(Bytes&)>& change) {
  change(member);
  uint8_t sum = 0;
  for (size_t i = 2; i < size_t{member[0]} + 2 && i < member.size(); ++i) {
    sum = static_cast<uint8_t>(sum + member[i]);
  }
  member[1] = sum;
  return member;
}

// A level-1 member as another archiver writes it: its time and date where the load address goes.
Bytes datedMember(const Bytes& data) {
  return edited(testing::compressedMember(0x4000, "pic.bmp", data), [](Bytes& m) {
    m[15] = 0x5C;  // time
    m[16] = 0x93;
    m[17] = 0x95;  // date: 2026-12-21 would read as type code 0x5D95
    m[18] = 0x5D;
  });
}

TEST_F(InputPreparation, NamedMemberTakesTheOptionsLoadAddressAndKeepsNameAndData) {
  const Bytes data = sampleData(3000);
  struct Case {
    const char* what;
    image::OptionKind optionKind;
    std::vector<std::string> arguments;
    const char* loadAddress;
    Bytes member;
    uint16_t segment, offset;
    bool addsEndByte;
  };
  Bytes withoutEndByte = storedMember(0x4012, "oem.bin", data);
  // The end byte is the zero that closes an archive. Without it the data is still whole, so the
  // input is accepted and the byte is put back.
  withoutEndByte.pop_back();
  const Case cases[] = {
      {"a logo dated by its archiver",
       image::OptionKind::Logo,
       {"/logo", "m.lzh"},
       "4000:0",
       datedMember(data),
       0x4000,
       0,
       false},
      {"/other at its address",
       image::OptionKind::Other,
       {"/other", "m.lzh"},
       "8000:12",
       datedMember(data),
       0x8000,
       0x12,
       false},
      {"a stored member without its end byte",
       image::OptionKind::Oem1,
       {"/oem1", "m.lzh"},
       "4013:0",
       withoutEndByte,
       0x4013,
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("m.lzh", c.member);
    const size_t before = out().size();
    ASSERT_EQ(prepare(c.optionKind, c.arguments, c.loadAddress), Preparation::Prepared);
    EXPECT_EQ(out().substr(before), "Combine m.lzh file to image.bin...\n");
    EXPECT_TRUE(prepared.isMember);
    // The expected member differs from the input only in the four load address bytes and the
    // header sum that follows from them. Data, CRC and name must come through byte for byte.
    Bytes expected = edited(c.member, [&c](Bytes& m) {
      m[15] = static_cast<uint8_t>(c.offset);
      m[16] = static_cast<uint8_t>(c.offset >> 8);
      m[17] = static_cast<uint8_t>(c.segment);
      m[18] = static_cast<uint8_t>(c.segment >> 8);
    });
    if (c.addsEndByte) expected.push_back(0);
    EXPECT_EQ(prepared.member, expected);
    // Comparing headers does not prove that the member can still be read, so it is written out and
    // decoded as well.
    write("taken.lzh", prepared.member);
    EXPECT_EQ(decoded("taken.lzh"), data);
    // A member is kept in memory, so nothing is compressed and the work archive is not created.
    EXPECT_FALSE(exists("bios.rom"));
  }
}

TEST_F(InputPreparation, MembersTheImageCannotHoldAreRefusedNamingTheReason) {
  const Bytes data = sampleData(2000);
  const Bytes sound = testing::compressedMember(0x4000, "pic.bmp", data);
  // The header takes h + 2 bytes in all, which puts the extension size word at h and the first
  // data byte at h + 2.
  const size_t h = sound[0];
  Bytes twoMembers = sound;
  // The end byte goes first, so that the second member follows the data directly instead of lying
  // behind an end mark.
  twoMembers.pop_back();
  twoMembers.insert(twoMembers.end(), sound.begin(), sound.end());
  Bytes badSum = sound;
  badSum[1] ^= 1;
  Bytes flippedBit = storedMember(0x4000, "pic.bmp", data);
  // The data is stored uncompressed, so this changes exactly one bit of byte 1500. The header
  // stays sound and only the data CRC can reveal it.
  flippedBit[h + 2 + 1500] ^= 0x08;
  struct Case {
    const char* what;
    Bytes member;
    const char* reason;
  };
  // Except for the wrong sum case, the edited headers get a correct sum again. Otherwise the sum
  // would be reported and the intended reason never reached. Byte 5 is the digit of the method
  // name, and adding 1 to byte 8, the second byte of the packed size, claims 256 bytes more than
  // there are.
  const Case cases[] = {
      {"level 4", edited(sound, [](Bytes& m) { m[20] = 4; }), "header level 4"},
      {"an extension header past the file",
       edited(sound,
              [h](Bytes& m) {
                m[h] = 0xF0;
                m[h + 1] = 0xFF;
              }),
       "truncated extension header"},
      {"-lh6-", edited(sound, [](Bytes& m) { m[5] = '6'; }), "method -lh6-"},
      {"-lh7-", edited(sound, [](Bytes& m) { m[5] = '7'; }), "method -lh7-"},
      {"a directory entry", testing::memberBytes("-lhd-", 0x4000, 0, "pictures/", {}),
       "method -lhd-"},
      {"a wrong header sum", badSum, "wrong header sum"},
      {"a packed size past the file",
       edited(sound, [](Bytes& m) { m[8] = static_cast<uint8_t>(m[8] + 1); }), "truncated data"},
      {"two members", twoMembers, "more than one member"},
      {"a flipped data bit", flippedBit, "data CRC error"},
      {"a cut header", Bytes(sound.begin(), sound.begin() + 20), "truncated header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("pic.lzh", c.member);
    const size_t before = out().size();
    EXPECT_EQ(prepare(image::OptionKind::Logo, {"/logo", "pic.lzh"}, "4000:0"),
              Preparation::Rejected);
    // A line of more than 80 columns wraps on the console.
    std::string shown = out().substr(before);
    if (shown.size() > 81 && shown[80] == '\n') shown.erase(80, 1);
    EXPECT_EQ(shown, std::string("CAUTION: pic.lzh is an LZH archive the image cannot hold (") +
                         c.reason + ")\n");
    EXPECT_EQ(errors(), bit(image::OptionKind::Logo));
    EXPECT_TRUE(stopped());
    EXPECT_FALSE(exists("bios.rom"));
  }
}

// Archives made by another archiver, as engineers have them: a level-2 header by default, a
// level-1 header with extension headers when asked, level 0 written by hand. Each is re-wrapped
// into the image's header form with the option's load address, its data and CRC kept.
TEST_F(InputPreparation, ArchivesOfAnotherArchiverAreReWrapped) {
  TORVA_REQUIRE_MATERIAL(testing::haveProgram("jlha"), "jlha");
  const Bytes picture = bitmap(40);
  write("pic.bmp", picture);
  ASSERT_EQ(
      testing::runShell(fixture.dir(), "jlha a l2.lzh pic.bmp && jlha a1 l1.lzh pic.bmp").status,
      0);
  // A level-0 header: no extension size and no system byte; the CRC ends it.
  const Bytes data = sampleData(100);
  const Bytes reference = storedMember(0x4000, "pic.bmp", data);
  // A level-1 header ends with the CRC (2 bytes), a system byte and the extension size (2 bytes),
  // so the CRC starts 5 bytes before h + 2. With the 7-letter name h is 32 and the CRC is at 29.
  const size_t crcAt = reference[0] - 3;  // where a level-1 header holds the CRC
  // The size byte leaves out itself and the sum: the whole header is 31 bytes, 22 fixed ones after
  // those two plus the 7 of the name make 29.
  Bytes level0 = {22 + 7, 0, '-', 'l', 'h', '0', '-'};
  // The packed and the original size are both 100 because the data is stored as it is, each
  // written low byte first.
  for (uint32_t v : {uint32_t{100}, uint32_t{100}}) {
    for (int i = 0; i < 4; ++i) level0.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  level0.insert(level0.end(), {0x5C, 0x93, 0x95, 0x5D, 0x20, 0x00, 7, 'p', 'i', 'c', '.', 'b', 'm',
                               'p', reference[crcAt], reference[crcAt + 1]});
  level0.insert(level0.end(), data.begin(), data.end());
  level0.push_back(0);
  // The edit changes nothing and is used only to fill in the header sum.
  write("l0.lzh", edited(level0, [](Bytes&) {}));
  for (const char* archive : {"l2.lzh", "l1.lzh", "l0.lzh"}) {
    SCOPED_TRACE(archive);
    const size_t before = out().size();
    ASSERT_EQ(prepare(image::OptionKind::Logo, {"/logo", archive}, "4000:0"), Preparation::Prepared)
        << out().substr(before);
    EXPECT_EQ(out().substr(before), std::string("Combine ") + archive + " file to image.bin...\n");
    ASSERT_TRUE(prepared.isMember);
    const lzh::HeaderParse parsed = lzh::MemberHeader::parse(prepared.member);
    ASSERT_EQ(parsed.fault, lzh::HeaderFault::None) << lzh::describeFault(parsed);
    EXPECT_EQ(parsed.header->name, "pic.bmp");
    EXPECT_EQ(parsed.header->loadSegment, 0x4000);
    EXPECT_EQ(parsed.header->loadOffset, 0);
    // The member length must cover the whole buffer, final zero included, so nothing of the old
    // header or archive may trail behind.
    EXPECT_EQ(prepared.member.size(), parsed.header->memberLength());
    EXPECT_EQ(prepared.member.back(), 0);
  }
}

TEST_F(InputPreparation, MemberRomIsCheckedOnItsDecodedBytes) {
  const Bytes rom = optionRom(0x50, 0x1234, 0x5678);  // 40 KiB: the head holds the first 32 KiB
  write("vga.lzh", storedMember(0x4080, "vga.rom", rom));
  ASSERT_EQ(prepare(image::OptionKind::Vga, {"/vga", "vga.lzh"}), Preparation::Prepared);
  EXPECT_TRUE(prepared.isMember);
  EXPECT_EQ(prepared.romHead, Bytes(rom.begin(), rom.begin() + 0x8000));
  EXPECT_EQ(prepared.pciDataOffset, rom[0x18] | rom[0x19] << 8);
  // The decoded ROM stays on disk as original.tmp. The head holds only its first 32 KiB, so the
  // full 40 KiB have to be compared there.
  EXPECT_EQ(fixture.dir().read("original.tmp"), rom);

  write("data.lzh", storedMember(0x4080, "data.bin", sampleData(600)));
  EXPECT_EQ(prepare(image::OptionKind::Vga, {"/vga", "data.lzh"}), Preparation::Rejected);
  EXPECT_NE(out().find("CAUTION: data.lzh file is not BIOS ROM\n"), std::string::npos);
  // A refused member must not leave an open input that a caller could go on to store.
  EXPECT_FALSE(prepared.input.has_value());
}

TEST_F(InputPreparation, PlainRomIsCompressedUnderItsName) {
  const Bytes rom = optionRom(4, 0x10EC, 0x8139);
  write("pci.rom", rom);
  ASSERT_EQ(prepare(image::OptionKind::Pci, {"/pci", "pci.rom"}, "4086:0"), Preparation::Prepared);
  EXPECT_FALSE(prepared.isMember);
  const Bytes archive = fixture.dir().read("bios.rom");
  // The prepared input is the archive itself, while the ROM head and the PCI data offset describe
  // the uncompressed ROM.
  EXPECT_EQ(inputBytes(), archive);
  EXPECT_EQ(storedName(archive), "pci.rom");
  EXPECT_EQ(archive[17] | archive[18] << 8, 0x4086);
  EXPECT_EQ(decoded(), rom);
  EXPECT_EQ(prepared.romHead, rom);
  EXPECT_EQ(prepared.pciDataOffset, rom[0x18] | rom[0x19] << 8);
  EXPECT_EQ(out().rfind("Adding pci.rom ", 0), 0u);
}

TEST_F(InputPreparation, PciIdentityIsFoundPastTheRomHead) {
  // 78 blocks make 39936 bytes. The structure at 0x99DC ends at 0x99F4, inside the file but beyond
  // the 0x8000 bytes of the head, so it has to be read from the file.
  Bytes rom = optionRom(78, 0x1234, 0x1111);  // 39 KiB, structure moved to 0x99DC
  std::copy(rom.begin() + 0x40, rom.begin() + 0x58, rom.begin() + 0x99DC);
  rom[0x18] = 0xDC;
  rom[0x19] = 0x99;
  write("vga.rom", rom);
  ASSERT_EQ(prepare(image::OptionKind::Vga, {"/vga", "vga.rom"}, "4080:0"), Preparation::Prepared);
  EXPECT_EQ(prepared.romHead.size(), 0x8000u);
  // The identity holds the vendor and device words low byte first: 0x1234 is stored as 34 12.
  EXPECT_EQ(prepared.pciIdentity, (image::PciIdentity{0x34, 0x12, 0x11, 0x11}));
}

TEST_F(InputPreparation, BitmapsAreConvertedBeforeCompression) {
  const Bytes bmp = bitmap(3);
  write("pic.bmp", bmp);
  ASSERT_EQ(prepare(image::OptionKind::Logo, {"/logo", "pic.bmp"}, "4000:0"),
            Preparation::Prepared);
  ASSERT_EQ(convertBitmapToLogo("pic.bmp", "expected.logo"), LogoConversion::Converted);
  EXPECT_EQ(decoded(), fixture.dir().read("expected.logo"));
  // What was compressed is the converted logo, but the member has to carry the name of the
  // operand.
  EXPECT_EQ(storedName(fixture.dir().read("bios.rom")), "pic.bmp");
  EXPECT_FALSE(exists(BITMAP_WORK_FILE));
}

TEST_F(InputPreparation, BitmapNamedAfterVgaIsCompressedThenRefused) {
  write("pic.bmp", bitmap());
  EXPECT_EQ(prepare(image::OptionKind::Vga, {"/vga", "pic.bmp"}), Preparation::Rejected);
  EXPECT_EQ(out().rfind("Adding pic.bmp ", 0), 0u);
  EXPECT_NE(out().find("CAUTION: pic.bmp file is not BIOS ROM\n"), std::string::npos);
  EXPECT_EQ(errors(), bit(image::OptionKind::Vga));
  EXPECT_TRUE(stopped());
  // The ROM check comes after compression here, so the archive is left behind although the input
  // is refused. The bitmap is not converted for a ROM option, so there is no bitmap work file.
  EXPECT_TRUE(exists("bios.rom"));
  EXPECT_FALSE(exists(BITMAP_WORK_FILE));
}

TEST_F(InputPreparation, TruncatedBitmapIsRefusedBeforeCompression) {
  Bytes bmp = bitmap(4);
  // Leaves 13 of the 16 pixel bytes, so the last row is incomplete while the headers stay sound.
  bmp.resize(bmp.size() - 3);
  write("pic.bmp", bmp);
  EXPECT_EQ(prepare(image::OptionKind::Logo, {"/logo", "pic.bmp"}), Preparation::Rejected);
  EXPECT_EQ(out(), "CAUTION: pic.bmp bitmap is truncated\n");
  EXPECT_FALSE(exists("bios.rom"));
  EXPECT_FALSE(exists(BITMAP_WORK_FILE));
}

TEST_F(InputPreparation, BitmapsALogoCannotBeMadeFromAreRefusedSayingWhatIsNeeded) {
  struct Case {
    uint16_t bitCount;
    uint32_t compression;
    const char* message;
  } cases[] = {
      {1, 0, "CAUTION: pic.bmp is a 1-bit bitmap; a logo needs a 16-colour (4-bit) bitmap\n"},
      {8, 0, "CAUTION: pic.bmp is an 8-bit bitmap; a logo needs a 16-colour (4-bit) bitmap\n"},
      {24, 0, "CAUTION: pic.bmp is a 24-bit bitmap; a logo needs a 16-colour (4-bit) bitmap\n"},
      {4, 2, "CAUTION: pic.bmp is a compressed bitmap; a logo needs an uncompressed one\n"},
  };
  for (const Case& c : cases) {
    Bytes bmp = bitmap();
    bmp[28] = static_cast<uint8_t>(c.bitCount);
    // Compression 2 is RLE4, which goes with 4-bit pixels. The depth is therefore right and only
    // the compression can be the reason.
    bmp[30] = static_cast<uint8_t>(c.compression);
    write("pic.bmp", bmp);
    const size_t before = out().size();
    EXPECT_EQ(prepare(image::OptionKind::Logo, {"/logo", "pic.bmp"}), Preparation::Rejected);
    EXPECT_EQ(out().substr(before), c.message);
    EXPECT_EQ(errors(), bit(image::OptionKind::Logo));
    EXPECT_FALSE(exists("bios.rom"));
    EXPECT_FALSE(exists(BITMAP_WORK_FILE));
  }
}

TEST_F(InputPreparation, PixelsThatChangeColourAreCountedInOneWarning) {
  // bitmap() uses fifteen colours besides black: three of them find no entry.
  write("pic.bmp", bitmap(4));
  ASSERT_EQ(prepare(image::OptionKind::Logo, {"/logo", "pic.bmp"}), Preparation::Prepared);
  LogoDetails details;
  // The expected count comes from a direct conversion of the same file, so the test depends on
  // agreement between the two and not on a fixed number.
  ASSERT_EQ(convertBitmapToLogo("pic.bmp", "expected.logo", &details), LogoConversion::Converted);
  ASSERT_GT(details.pixelsChanged, 0u);
  EXPECT_EQ(
      out().rfind(platform::formatText("WARNING : pic.bmp has more colours than a logo "
                                       "keeps; %llu pixels changed colour.\nAdding pic.bmp ",
                                       static_cast<unsigned long long>(details.pixelsChanged)),
                  0),
      0u);
  // Changed colours are reported but not held against the input: the logo is still stored and no
  // error bit is set.
  EXPECT_EQ(errors(), 0u);
}

TEST_F(InputPreparation, NamedExecutableStoresItsLoadModuleAndStaysAsItWas) {
  // A bitmap inside an executable is not converted, also for /epa.
  const Bytes module = bitmap();
  const Bytes exe = executable(module, 2);
  write("epa.exe", exe);
  ASSERT_EQ(prepare(image::OptionKind::Epa, {"/epa", "epa.exe"}), Preparation::Prepared);
  EXPECT_EQ(decoded(), module);
  EXPECT_EQ(storedName(fixture.dir().read("bios.rom")), "epa.exe");
  EXPECT_EQ(out().rfind("Adding epa.exe ", 0), 0u);
  EXPECT_EQ(fixture.dir().read("epa.exe"), exe);
  // The module of a named executable goes through a work file that must be gone afterwards, on
  // success as well as after the refusal below.
  EXPECT_FALSE(exists(LOAD_MODULE_WORK_FILE));

  Bytes broken = exe;
  // 0x40 paragraphs are 1024 bytes, while the file has 158: a 32-byte header and a 126-byte
  // bitmap.
  broken[8] = 0x40;  // header longer than the file
  write("bad.exe", broken);
  EXPECT_EQ(prepare(image::OptionKind::Cpucode, {"/cpucode", "bad.exe"}), Preparation::Rejected);
  EXPECT_NE(out().find("CAUTION: bad.exe file is not a valid executable\n"), std::string::npos);
  EXPECT_EQ(fixture.dir().read("bad.exe"), broken);
  EXPECT_FALSE(exists(LOAD_MODULE_WORK_FILE));
}

TEST_F(InputPreparation, MibAndTvxflashIgnoreBitmapAndExecutableMagic) {
  const Bytes bmp = bitmap();
  write("text.bmp", bmp);
  ASSERT_EQ(prepare(image::OptionKind::Mib, {"/mib", "text.bmp"}), Preparation::Prepared);
  // The bitmap's bytes are laid out as if they were text, because for this option the content is
  // not examined for a magic.
  EXPECT_EQ(decoded(), layOutMibDocument(std::string(bmp.begin(), bmp.end())));
  EXPECT_EQ(storedName(fixture.dir().read("bios.rom")), "text.bmp");
  EXPECT_FALSE(exists(MIB_WORK_FILE));

  const Bytes exe = executable(sampleData(100));
  write("flash.exe", exe);
  ASSERT_EQ(prepare(image::OptionKind::Tvxflash, {"/tvxflash", "flash.exe"}),
            Preparation::Prepared);
  // The executable is stored whole, header included, unlike for the options that take out its load
  // module.
  EXPECT_EQ(decoded(), exe);
}

TEST_F(InputPreparation, IsaRomSumOverItsDeclaredLength) {
  struct Case {
    const char* name;
    Bytes rom;
    Preparation outcome;
  };
  // Only sizes below 0x40 blocks (32 KiB) and above 0 are summed. The shorter file does sum to 0
  // over the 1024 bytes it has, so it is refused although that sum is right.
  const std::vector<Case> cases = {
      {"good sum", isaRom(4), Preparation::Prepared},
      {"bad sum", isaRom(4, 1), Preparation::Rejected},
      {"size byte 0x40 is not summed", isaRom(0x40, 1), Preparation::Prepared},
      {"size byte 0 is not summed", isaRom(0, 1), Preparation::Prepared},
      {"shorter than declared", isaRom(4, 0, 1024), Preparation::Rejected},
      {"no signature", Bytes(512, 0), Preparation::Rejected},
  };
  for (const Case& c : cases) {
    write("isa.rom", c.rom);
    EXPECT_EQ(prepare(image::OptionKind::Isa, {"/isa", "isa.rom"}), c.outcome) << c.name;
  }
}

TEST_F(InputPreparation, BootBlockVgaNeedsARomFile) {
  const Bytes rom = optionRom(0x40);
  write("vga.rom", rom);
  ASSERT_EQ(prepare(image::OptionKind::Btvga, {"/btvga", "vga.rom"}), Preparation::Prepared);
  EXPECT_EQ(prepared.romSize, 0x40u * 512);
  // The ROM is handed over uncompressed, and preparation prints nothing for it.
  EXPECT_EQ(inputBytes(), rom);
  EXPECT_EQ(out(), "");

  // The member holds a good ROM, but for this option even that is refused because a raw ROM file
  // is required.
  write("vga.lzh", storedMember(0x4080, "vga.rom", rom));
  EXPECT_EQ(prepare(image::OptionKind::Btvga, {"/btvga", "vga.lzh"}), Preparation::Rejected);
  EXPECT_EQ(out(), "The ROM Not VGA BIOS\n\n");
  EXPECT_EQ(errors(), bit(image::OptionKind::Btvga));
}

TEST_F(InputPreparation, ShortFilesNeverMatchAMagicByAccident) {
  // A long member first, so that a reused head buffer would still hold "-lh" and 0x55 0xAA.
  write("member.bin", storedMember(0x4080, "vga.rom", optionRom(2)));
  ASSERT_EQ(prepare(image::OptionKind::Vga, {"/vga", "member.bin"}), Preparation::Prepared);
  struct Case {
    image::OptionKind optionKind;
    const char* option;
    Bytes bytes;
    Preparation outcome;
  };
  // Each file ends inside the magic or field its option looks for. The first has "-l" at offset 2
  // and lacks the "h", and the last has the signature but no size byte. The non-ROM options
  // compress such files as plain data, while the ROM options refuse them.
  const std::vector<Case> cases = {
      {image::OptionKind::Logo,
       "/logo",
       {'a', 'b', '-', 'l'},
       Preparation::Prepared},  // compressed
      {image::OptionKind::Logo, "/logo", {'B'}, Preparation::Prepared},
      {image::OptionKind::Cpucode, "/cpucode", {'M'}, Preparation::Prepared},
      {image::OptionKind::Vga, "/vga", {0x55}, Preparation::Rejected},
      {image::OptionKind::Btvga, "/btvga", {0x55, 0xAA}, Preparation::Rejected},
  };
  for (const Case& c : cases) {
    write("short.bin", c.bytes);
    EXPECT_EQ(prepare(c.optionKind, {c.option, "short.bin"}), c.outcome) << c.option;
    EXPECT_FALSE(prepared.isMember) << c.option;
    if (c.outcome == Preparation::Prepared) {
      EXPECT_EQ(decoded(), c.bytes) << c.option;
    }
  }
}

TEST_F(InputPreparation, MissingDefaultsReportAndRecordTheError) {
  struct Case {
    image::OptionKind optionKind;
    const char* option;
    std::string output;
  };
  // With no input found, this leftover archive must not be picked up and stored again in its
  // place.
  write("bios.rom", storedMember(0x4000, "old", sampleData(50)));  // left from an earlier add
  write("EMPTY.EXE", Bytes());
  const std::vector<Case> cases = {
      {image::OptionKind::Logo, "/logo",
       std::string("Not found ") + image::DEFAULT_LOGO_PATH + " file !!!\n"},
      {image::OptionKind::Vsa, "/vsa",
       std::string("Not found ") + image::DEFAULT_VSA_PATH + " file !!!\n"},
      {image::OptionKind::Hpm, "/hpm", "Not found SMI.BIN file !!!\n"},
      {image::OptionKind::Acpi, "/acpi", "Not found ACPITBL.BIN file !!!\n"},
      {image::OptionKind::Cpucode, "/cpucode", "CPUCODE.EXE file open error !!!\n\n"},
      {image::OptionKind::Hpc, "/hpc", "HPM.EXE file open error !!!\n\n"},
      {image::OptionKind::Pci, "/pci", "\n"},
      {image::OptionKind::Vga, "/vga", "\n"},
      {image::OptionKind::Mib, "/mib", "\n"},
      {image::OptionKind::Btvga, "/btvga", "\n"},
  };
  for (const Case& c : cases) {
    const size_t before = out().size();
    EXPECT_EQ(prepare(c.optionKind, {c.option}), Preparation::Missing) << c.option;
    EXPECT_EQ(out().substr(before), c.output) << c.option;
    EXPECT_EQ(errors(), bit(c.optionKind)) << c.option;
    // A missing default is an error for this option only, so the options after it still get their
    // turn.
    EXPECT_FALSE(stopped()) << c.option;
    EXPECT_FALSE(prepared.input.has_value()) << c.option;
  }
}

TEST_F(InputPreparation, DefaultFilesTakenAsTheyAre) {
  // The file is named like a bitmap but holds a member, so the content and not the extension
  // decides how it is treated.
  const Bytes logo = storedMember(0x4000, "D4LOGO.BMP", sampleData(90));
  write("D4LOGO.BMP", logo);
  ASSERT_EQ(prepare(image::OptionKind::Logo, {"/logo"}), Preparation::Prepared);
  EXPECT_EQ(out(), "Combine D4LOGO.BMP file to image.bin...\n");
  EXPECT_EQ(inputBytes(), logo);

  write("SMI.BIN", sampleData(500, 5));
  // This default is plain data, so it is compressed first and the member is named after the file.
  ASSERT_EQ(prepare(image::OptionKind::Hpm, {"/hpm"}), Preparation::Prepared);
  EXPECT_EQ(decoded(), sampleData(500, 5));
  EXPECT_EQ(storedName(fixture.dir().read("bios.rom")), "SMI.BIN");
  EXPECT_NE(out().find("Combine SMI.BIN file to image.bin...\n"), std::string::npos);
}

TEST_F(InputPreparation, DefaultExecutablesLeaveTheirLoadModules) {
  const Bytes module = sampleData(3000, 9);
  write("CPUCODE.EXE", executable(module, 3));
  ASSERT_EQ(prepare(image::OptionKind::Cpucode, {"/cpucode"}), Preparation::Prepared);
  // The module of a default executable stays on disk under its own name, unlike that of a named
  // executable, and the stored member takes that name too.
  EXPECT_EQ(fixture.dir().read("CPUCODE.BIN"), module);
  EXPECT_EQ(decoded(), module);
  EXPECT_EQ(storedName(fixture.dir().read("bios.rom")), "CPUCODE.BIN");
  const std::string tail = "Combine CPUCODE.BIN file to image.bin...\n";
  EXPECT_EQ(out().substr(out().size() - tail.size()), tail);

  // No executable: an empty module and an empty component.
  write("HPM.EXE", sampleData(40));
  // A default file without the executable signature is not refused: the add goes on with zero
  // bytes.
  ASSERT_EQ(prepare(image::OptionKind::Hpc, {"/hpc"}), Preparation::Prepared);
  EXPECT_TRUE(fixture.dir().read("HPM.BIN").empty());
  EXPECT_TRUE(decoded().empty());
}

TEST_F(InputPreparation, EpaDefaultConvertsABitmapModule) {
  const Bytes bmp = bitmap(5);
  write("TAVIXEPA.EXE", executable(bmp));
  ASSERT_EQ(prepare(image::OptionKind::Epa, {"/epa"}), Preparation::Prepared);
  // The .BIN file keeps the module as it was in the executable; only the stored copy is converted.
  EXPECT_EQ(fixture.dir().read("TAVIXEPA.BIN"), bmp);
  ASSERT_EQ(convertBitmapToLogo("TAVIXEPA.BIN", "expected.logo"), LogoConversion::Converted);
  EXPECT_EQ(decoded(), fixture.dir().read("expected.logo"));
  // The converted logo is stored under the work file's name here, where a named bitmap keeps the
  // operand's name.
  EXPECT_EQ(storedName(fixture.dir().read("bios.rom")), "TavixBmp.bmp");
  EXPECT_NE(out().find("Combine TAVIXEPA.BIN file to image.bin...\n"), std::string::npos);
  EXPECT_FALSE(exists(BITMAP_WORK_FILE));
}

TEST_F(InputPreparation, AcpiTableDefaultAppendsTheDsdt) {
  const Bytes table = sampleData(700, 1);
  const Bytes dsdt = sampleData(900, 2);
  write("ACPITBL.EXE", executable(table));
  write("DSDT.AML", dsdt);
  ASSERT_EQ(prepare(image::OptionKind::Acpitbl, {"/acpitbl"}), Preparation::Prepared);
  Bytes expected = table;
  expected.insert(expected.end(), dsdt.begin(), dsdt.end());
  // The DSDT is appended to the extracted file on disk before compression, so the file and the
  // stored component are the same.
  EXPECT_EQ(fixture.dir().read("ACPITBL.BIN"), expected);
  EXPECT_EQ(decoded(), expected);
}

TEST_F(InputPreparation, WorkFilesNeverReplaceNamedFiles) {
  struct Case {
    const char* name;
    image::OptionKind optionKind;
    std::vector<std::string> arguments;
    std::string file;  // the named file that must survive
    Bytes bytes;
    std::string warning;
  };
  const Bytes member = storedMember(0x4080, "vga.rom", optionRom(2));
  // Each case makes a different preparation step collide with a file the user named. The last one
  // spells the path with a leading ./, so the two names must be recognised as the same file even
  // though their texts differ.
  const std::vector<Case> cases = {
      {"a plain operand named like the archive",
       image::OptionKind::Logo,
       {"/logo", "bios.rom"},
       "bios.rom",
       sampleData(80),
       "bios.rom would be overwritten by the work file bios.rom"},
      {"a member decoded over itself",
       image::OptionKind::Vga,
       {"/vga", "original.tmp"},
       "original.tmp",
       member,
       "original.tmp would be overwritten by the work file original.tmp"},
      {"the MIB work file",
       image::OptionKind::Mib,
       {"/mib", "TavixMIB.doc"},
       "TavixMIB.doc",
       sampleData(40),
       "TavixMIB.doc would be overwritten by the work file TavixMIB.doc"},
      {"the bitmap work file",
       image::OptionKind::Logo,
       {"/logo", "TavixBmp.bmp"},
       "TavixBmp.bmp",
       bitmap(),
       "TavixBmp.bmp would be overwritten by the work file TavixBmp.bmp"},
      {"a load module named later on the line",
       image::OptionKind::Cpucode,
       {"/cpucode", "/vga", "./CPUCODE.BIN"},
       "CPUCODE.BIN",
       optionRom(2),
       "./CPUCODE.BIN would be overwritten by the work file CPUCODE.BIN"},
  };
  write("CPUCODE.EXE", executable(sampleData(64)));
  for (const Case& c : cases) {
    write(c.file, c.bytes);
    const size_t before = out().size();
    // The load-module case has no operand: the names after it belong to other options.
    const bool bare = c.optionKind == image::OptionKind::Cpucode;
    // In the bare case the endangered file belongs to another option, so the guard has to look at
    // the whole argument list and not just at the operand.
    EXPECT_EQ(prepare(c.optionKind, c.arguments, "7000:0", bare), Preparation::Rejected) << c.name;
    EXPECT_EQ(out().substr(before), "CAUTION: " + c.warning + "\n") << c.name;
    // The refusal must come before the work file is opened for writing, since creating it would
    // already destroy the contents.
    EXPECT_EQ(fixture.dir().read(c.file), c.bytes) << c.name;
    EXPECT_EQ(errors(), bit(c.optionKind)) << c.name;
    EXPECT_TRUE(stopped()) << c.name;
  }
}

class ImageNamedLikeTheArchive : public InputPreparation {
 protected:
  // Gives the image the name of the work archive, so compressing any input would overwrite the
  // image itself.
  ImageNamedLikeTheArchive() : InputPreparation("bios.rom") {}
};

TEST_F(ImageNamedLikeTheArchive, CompressingIsRefusedAndReadingAMemberWorks) {
  const Bytes image = fixture.dir().read("bios.rom");
  write("pic.bmp", bitmap());
  EXPECT_EQ(prepare(image::OptionKind::Logo, {"/logo", "pic.bmp"}), Preparation::Rejected);
  EXPECT_EQ(out(), "CAUTION: bios.rom would be overwritten by the work file bios.rom\n");
  EXPECT_EQ(fixture.dir().read("bios.rom"), image);
  // The collision must leave no converted bitmap behind.
  EXPECT_FALSE(exists(BITMAP_WORK_FILE));

  write("logo.lzh", storedMember(0x4000, "logo", sampleData(70)));
  // A member is taken over without writing the work archive, so the shared name does no harm here.
  EXPECT_EQ(prepare(image::OptionKind::Logo, {"/logo", "logo.lzh"}), Preparation::Prepared);
  EXPECT_EQ(fixture.dir().read("bios.rom"), image);
}

}  // namespace
}  // namespace torva::adding
