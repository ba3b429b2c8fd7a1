/*
 * Tests the checks that judge an input file before it is added: option ROMs, microcode updates,
 * and the dispatch that picks a check from the option kind. Damaged inputs are made by changing a
 * few bytes of a sound one, then repairing the byte sum where the sum is not the subject, so that
 * one defect gives one finding. Tables compare level, check and offset, while separate
 * expectations pin some of the message texts. A Refusal makes refuses() true; warnings alone do
 * not.
 */
#include "adding/input_checks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/test_material.h"

namespace torva::adding {
namespace {

using Bytes = std::vector<uint8_t>;
using image::OptionKind;
using testing::executable;
using testing::MicrocodeFields;
using testing::microcodeRecord;
using testing::optionRom;

// A bitmap of `bits` bits per pixel (a 16-colour one, its depth changed).
Bytes bitmap(uint16_t bits) {
  Bytes b = testing::lossyLogoBitmap();
  // Only the low byte of the depth field is written. The palette and pixels keep their 4-bit
  // layout, so just the declared depth changes.
  b[28] = static_cast<uint8_t>(bits);
  return b;
}

// The findings as (level, check, offset) for comparing, with their texts for messages.
struct Seen {
  FindingLevel level;
  InputCheck check;
  uint64_t offset;
  // The defaulted comparison is what lets EXPECT_EQ compare whole vectors, which also fixes the
  // number and order of the findings.
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen(const std::vector<Finding>& findings) {
  std::vector<Seen> result;
  for (const Finding& f : findings) result.push_back({f.level, f.check, f.offset});
  return result;
}
std::string texts(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) text += f.what + "\n";
  return text;
}

// Sets the last byte so that the first `length` bytes sum to `sum`.
void makeSum(Bytes& rom, size_t length, uint8_t sum) {
  uint8_t total = 0;
  for (size_t i = 0; i + 1 < length; ++i) total = static_cast<uint8_t>(total + rom[i]);
  rom[length - 1] = static_cast<uint8_t>(sum - total);
}

constexpr auto R = FindingLevel::Refusal;
constexpr auto W = FindingLevel::Warning;

TEST(InputChecks, OptionRoms) {
  const Bytes good = optionRom(4);
  Bytes wrongSum = good;
  makeSum(wrongSum, wrongSum.size(), 0x5A);
  Bytes bigWrongSum = optionRom(64);
  makeSum(bigWrongSum, bigWrongSum.size(), 1);
  Bytes noSize = good;
  // Clearing the size byte also takes 4 off the byte sum, which is not repaired. The cases still
  // expect the size finding alone, so without a declared size no sum is reported.
  noSize[2] = 0;
  const Bytes truncated(good.begin(), good.begin() + 1500);
  Bytes padded = good;  // more than declared, as multi-image ROMs are: fine
  padded.resize(good.size() + 1024, 0xFF);
  Bytes pointerPast = good;
  // The pointer becomes 0x07F0, which lies inside the 2048 bytes, but a 24-byte PCI data structure
  // there would end at 2056.
  pointerPast[0x18] = 0xF0;
  pointerPast[0x19] = 0x07;
  makeSum(pointerPast, pointerPast.size(), 0);
  Bytes noPcir = good;
  noPcir[0x40] = 'X';
  makeSum(noPcir, noPcir.size(), 0);
  Bytes lengthDiffers = good;
  // The PCI data structure starts at 0x40 and holds its image length at offset 0x10, in 512-byte
  // blocks. It now says 3 where the size byte says 4.
  lengthDiffers[0x50] = 3;
  makeSum(lengthDiffers, lengthDiffers.size(), 0);
  Bytes noSignature = good;
  // The sum is off by one as well, but a missing signature is expected to be the only finding.
  noSignature[1] = 0xAB;

  struct Case {
    const char* name;
    // A reference member is enough even for temporaries such as Bytes{} in the table: brace
    // initialisation of an aggregate extends their lives to that of the array.
    const Bytes& rom;
    image::SlotFamily family;
    std::vector<Seen> expected;
  };
  using F = image::SlotFamily;
  using C = InputCheck;
  const Case cases[] = {
      {"good VGA", good, F::Vga, {}},
      {"good PCI", good, F::Pci, {}},
      {"good ISA", good, F::Isa, {}},
      {"padded", padded, F::Pci, {}},
      {"no signature", noSignature, F::Vga, {{R, C::Signature, 0}}},
      {"empty", Bytes{}, F::Isa, {{R, C::Signature, 0}}},
      {"two bytes", Bytes{0x55, 0xAA}, F::Pci, {{R, C::Signature, 0}}},
      // A wrong sum is a warning, but the legacy line refuses an ISA ROM below 32 KiB for it.
      {"wrong sum VGA", wrongSum, F::Vga, {{W, C::ByteSum, 0}}},
      {"wrong sum ISA", wrongSum, F::Isa, {{R, C::ByteSum, 0}}},
      {"wrong sum ISA of 32 KiB", bigWrongSum, F::Isa, {{W, C::ByteSum, 0}}},
      {"size byte 0", noSize, F::Pci, {{W, C::SizeByte, 2}}},
      {"size byte 0 ISA", noSize, F::Isa, {{W, C::SizeByte, 2}}},
      {"truncated", truncated, F::Vga, {{W, C::SizeByte, 2}}},
      {"truncated ISA", truncated, F::Isa, {{R, C::SizeByte, 2}}},
      {"pointer past the end", pointerPast, F::Pci, {{W, C::PciData, 0x18}}},
      {"no PCIR", noPcir, F::Vga, {{W, C::PciData, 0x40}}},
      {"no PCIR ISA", noPcir, F::Isa, {}},
      {"image length differs", lengthDiffers, F::Pci, {{W, C::PciData, 0x50}}},
  };
  for (const Case& c : cases) {
    const std::vector<Finding> found = checkOptionRom(c.rom, c.family);
    EXPECT_EQ(seen(found), c.expected) << c.name << "\n" << texts(found);
    // In this table a refusal, where there is one, is the first expected finding, so its level
    // decides the result.
    EXPECT_EQ(refuses(found), !c.expected.empty() && c.expected[0].level == R) << c.name;
  }
  // The texts name what is wrong and the numbers.
  EXPECT_EQ(checkOptionRom(noSignature, F::Isa)[0].what, "no 55 AA signature at offset 0");
  EXPECT_EQ(checkOptionRom(wrongSum, F::Pci)[0].what,
            "the 8-bit sum of its 2048 bytes is 0x5A, not 0");
  EXPECT_EQ(checkOptionRom(truncated, F::Pci)[0].what,
            "the size byte at offset 2 declares 2048 bytes, the file holds 1500");
}

TEST(InputChecks, RealOptionRomsHaveNoFindings) {
  const std::optional<std::string> vga = testing::realVgaBios();
  const std::optional<std::string> pxe = testing::realPciBootRom();
  TORVA_REQUIRE_MATERIAL(vga && pxe, "seabios's and ipxe-qemu's ROMs");
  for (const auto& [path, family] :
       {std::pair{*vga, image::SlotFamily::Vga}, std::pair{*pxe, image::SlotFamily::Pci}}) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses round the first iterator keep the line from being parsed as a function
    // declaration.
    const Bytes rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The texts are compared instead of the findings, so a failure prints what was found in the
    // ROM.
    EXPECT_EQ(texts(checkOptionRom(rom, family)), "") << path;
  }
}

TEST(InputChecks, Microcode) {
  // A default record is 2048 bytes long, which is why findings about a second update carry offset
  // 2048 (0x800).
  const Bytes first = microcodeRecord({});
  MicrocodeFields second;
  second.revision = 0x22;
  second.dataSize = 3024;
  second.totalSize = 4096;
  Bytes good = first;
  const Bytes secondRecord = microcodeRecord(second);
  good.insert(good.end(), secondRecord.begin(), secondRecord.end());

  MicrocodeFields broken;
  broken.validChecksum = false;
  Bytes badChecksum = first;
  const Bytes brokenRecord = microcodeRecord(broken);
  badChecksum.insert(badChecksum.end(), brokenRecord.begin(), brokenRecord.end());
  MicrocodeFields version;
  version.headerVersion = 2;
  const Bytes badVersion = microcodeRecord(version);
  // The second update declares 4096 bytes and keeps 3000 of them. The first stays whole, so the
  // walk has to reach the second to notice.
  const Bytes cut(good.begin(), good.begin() + 2048 + 3000);
  Bytes trailing = first;
  // Bytes of 0x12 cannot pass for erased flash, and 100 bytes are too few for another update. Such
  // a tail is a size finding, whereas a file that is too short from its very start is a header
  // finding.
  trailing.resize(first.size() + 100, 0x12);
  Bytes padded = first;  // erased flash after the last update: padding, no finding
  padded.resize(first.size() + 2048, 0xFF);

  using C = InputCheck;
  struct Case {
    const char* name;
    const Bytes& data;
    std::vector<Seen> expected;
  };
  const Bytes bmp = bitmap(4);
  const Bytes tiny(20, 1);
  const Case cases[] = {
      {"two updates", good, {}},
      {"padded", padded, {}},
      {"bad checksum", badChecksum, {{W, C::MicrocodeChecksum, 2048}}},
      {"header version 2", badVersion, {{W, C::MicrocodeHeader, 0}}},
      {"cut", cut, {{W, C::MicrocodeSize, 2048}}},
      {"trailing bytes", trailing, {{W, C::MicrocodeSize, 2048}}},
      {"bitmap", bmp, {{W, C::Bitmap, 0}}},
      {"too short", tiny, {{W, C::MicrocodeHeader, 0}}},
  };
  for (const Case& c : cases) {
    const std::vector<Finding> found = checkMicrocode(c.data);
    EXPECT_EQ(seen(found), c.expected) << c.name << "\n" << texts(found);
    // Microcode findings are warnings in all these cases, even for a bitmap, so none of them
    // blocks the add.
    EXPECT_FALSE(refuses(found)) << c.name;
  }
  EXPECT_EQ(checkMicrocode(cut)[0].what,
            "the update at offset 0x800 has a total size of 4096 bytes, but only 3000 follow");
  EXPECT_EQ(checkMicrocode(badChecksum)[0].what,
            "the update at offset 0x800 has a wrong checksum: its 32-bit words sum to 0x00000001, "
            "not 0");
}

TEST(InputChecks, AdditionsCheckWhatTheirKindStores) {
  // An executable's load module is what a microcode add stores.
  MicrocodeFields broken;
  broken.validChecksum = false;
  const Bytes goodCode = microcodeRecord({});
  const Bytes badCode = microcodeRecord(broken);
  const Bytes picture = bitmap(4);
  const Bytes deep = bitmap(8);
  Bytes wrongSum = optionRom(4);
  makeSum(wrongSum, wrongSum.size(), 1);

  using C = InputCheck;
  struct Case {
    const char* name;
    OptionKind kind;
    const Bytes& data;
    std::vector<Seen> expected;
  };
  const Bytes exeGood = executable(goodCode);
  const Bytes exeBad = executable(badCode);
  const Case cases[] = {
      {"microcode", OptionKind::Cpucode, goodCode, {}},
      {"microcode in an executable", OptionKind::Cpucode, exeGood, {}},
      {"bad microcode in an executable",
       OptionKind::Cpucode,
       exeBad,
       {{W, C::MicrocodeChecksum, 0}}},
      {"bitmap as microcode", OptionKind::Cpucode, picture, {{W, C::Bitmap, 0}}},
      {"logo", OptionKind::Logo, picture, {}},
      {"EPA picture", OptionKind::Epa3, picture, {}},
      {"8-bit logo", OptionKind::Logo2, deep, {{R, C::Bitmap, 0}}},
      {"bitmap as an OEM module", OptionKind::Oem0, picture, {{W, C::Bitmap, 0}}},
      {"bitmap as flash ROM", OptionKind::Tvxflash, picture, {}},
      {"bitmap as a VGA ROM", OptionKind::Vga, picture, {{R, C::Signature, 0}}},
      {"wrong sum, boot-block VGA", OptionKind::Btvga, wrongSum, {{W, C::ByteSum, 0}}},
      {"wrong sum, ncr", OptionKind::Ncr, wrongSum, {{W, C::ByteSum, 0}}},
      {"wrong sum, isa", OptionKind::Isa, wrongSum, {{R, C::ByteSum, 0}}},
      {"anything as ACPI", OptionKind::Acpi, wrongSum, {}},
  };
  // The same bad sum gives different levels: a refusal for the small ISA ROM, a warning for
  // boot-block VGA and ncr, and nothing for ACPI. A bitmap likewise suits a logo, is doubtful as
  // microcode and is refused as a VGA ROM.
  for (const Case& c : cases) {
    const std::vector<Finding> found = checkAddition(c.kind, c.data);
    EXPECT_EQ(seen(found), c.expected) << c.name << "\n" << texts(found);
  }
  EXPECT_EQ(checkAddition(OptionKind::Logo, deep)[0].what,
            "a bitmap of 8 bits per pixel; a logo needs a 16-colour (4-bit) bitmap");
}

}  // namespace
}  // namespace torva::adding
