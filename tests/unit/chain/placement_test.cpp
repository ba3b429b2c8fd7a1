/*
 * Checks the decision where a new component goes in the chain and under which type code. Each test
 * builds an image, sets an option, calls placeComponent and looks at the answer: AppendAt with a
 * position and a type code, Refused with a printed warning, or NoRoom with the position where the
 * chain ended. The call can also change the image, since it takes out a component that the new one
 * replaces and moves the rest down; the tests therefore compare the image bytes too. Option ROMs
 * are matched by PCI identity or, for ISA ROMs, by contents, and otherwise move to a free slot.
 */
#include "chain/placement.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "image/chain_view.h"
#include "image/option_rom.h"
#include "support/image_builder.h"
#include "support/run_fixture.h"

namespace torva::chain {
namespace {

using testing::ImageBuilder;
using testing::optionRom;
using testing::RunFixture;

// The slot codes follow one another: VGA ROMs use 0x4080 to 0x4085, so PCI begins right behind
// them, and the two ISA ranges have four codes each.
constexpr uint16_t VGA = 0x4080;
constexpr uint16_t PCI = 0x4086;
constexpr uint16_t ISA_SEGMENT = 0x40A0;
constexpr uint16_t ISA_PLAIN = 0x40A4;

// What input preparation hands over for an option ROM.
PreparedInput romInput(const std::vector<uint8_t>& rom) {
  PreparedInput prepared;
  // At most the first 32 KiB are kept as the head. The identity below is taken from the whole ROM,
  // so it is found even when the PCI data lies further in.
  prepared.romHead.assign(rom.begin(), rom.begin() + std::min<size_t>(rom.size(), 0x8000));
  // The offset of the PCI data structure is stored low byte first at 0x18 of an option ROM.
  prepared.pciDataOffset = static_cast<uint16_t>(rom[0x18] | rom[0x19] << 8);
  prepared.pciIdentity = image::pciIdentity(rom);
  return prepared;
}

// A distinct option ROM per index: vendor 0x1000 + index.
std::vector<uint8_t> rom(uint16_t index, uint8_t blocks = 2) {
  // The tests use index 0 for the incoming ROM and count from 1 for those already in the chain, so
  // two ROMs match only where a test gives them the same index.
  return optionRom(blocks, static_cast<uint16_t>(0x1000 + index), 0x0100);
}

// An ISA ROM: the same layout, told apart by its contents.
std::vector<uint8_t> isaRom(uint8_t seed) {
  std::vector<uint8_t> bytes = optionRom(2, 0, 0);
  bytes[0x70] = seed;
  return bytes;
}

uint32_t chainEndOf(RunFixture& f) { return image::viewChain(f.image()).endOffset; }

std::vector<uint16_t> typeCodesOf(RunFixture& f) {
  std::vector<uint16_t> codes;
  const image::ChainView view = image::viewChain(f.image());
  for (const image::ChainMember& m : view.inArea()) {
    codes.push_back(m.typeCode());
  }
  return codes;
}

// The type code placement chose.
uint16_t chosenType(const Placement& p) {
  // 0 stands for an answer without a type code, so a refusal makes the comparison with a slot code
  // fail instead of throwing from std::get.
  return std::holds_alternative<AppendAt>(p) ? std::get<AppendAt>(p).typeCode : 0;
}

TEST(Placement, EmptyChainAppendsAtChainStart) {
  ImageBuilder b;
  RunFixture f(b);
  f.option(image::OptionKind::Logo, 0x4000, {"/logo", "pic.bmp"});
  Placement p = placeComponent(f.ctx(), f.request(), PreparedInput{});
  ASSERT_TRUE(std::holds_alternative<AppendAt>(p));
  EXPECT_EQ(std::get<AppendAt>(p).position, b.chainStart());
}

TEST(Placement, SameTypeCodeIsRemovedAndTheRestMovesDown) {
  ImageBuilder b;
  b.component(0x4000, "old.bmp", testing::sampleData(900))
      .component(0x4003, "acpi.aml", testing::sampleData(300, 2));
  RunFixture f(b);
  f.option(image::OptionKind::Logo, 0x4000, {"/logo", "pic.bmp"});
  Placement p = placeComponent(f.ctx(), f.request(), PreparedInput{});
  ASSERT_TRUE(std::holds_alternative<AppendAt>(p));
  // placed(1) is the ACPI table. With the old logo gone it moves to the start of the chain, and
  // the new component goes right behind it.
  EXPECT_EQ(std::get<AppendAt>(p).position, b.chainStart() + b.placed(1).length);
  EXPECT_EQ(typeCodesOf(f), std::vector<uint16_t>{0x4003});
  const std::vector<uint8_t> after = f.bytes();
  const std::vector<uint8_t>& before = f.testImage().original();
  EXPECT_TRUE(std::equal(before.begin() + b.placed(1).offset,
                         before.begin() + b.placed(1).offset + b.placed(1).length,
                         after.begin() + b.chainStart()));
  // The space given up by the move has to read as erased flash up to the area limit; old bytes
  // left there could be taken for another chain member.
  for (uint32_t i = std::get<AppendAt>(p).position; i < b.areaLimit(); ++i) {
    ASSERT_EQ(after[i], 0xFF) << std::hex << i;
  }
}

struct SlotCase {
  std::vector<uint16_t> others;  // option ROMs already in the chain, in chain order
  uint16_t expected;
};

class VgaSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(VgaSlots, NewRomMovesPastSlotsHeldByOthers) {
  ImageBuilder b;
  uint16_t index = 1;
  // Each ROM gets its own vendor, so none is taken for the new one and all of them keep their
  // slots.
  for (uint16_t code : GetParam().others) b.component(code, "vga.rom", rom(index++));
  RunFixture f(b);
  f.option(image::OptionKind::Vga, VGA, {"/vga", "new.rom"});
  Placement p = placeComponent(f.ctx(), f.request(), romInput(rom(0)));
  ASSERT_TRUE(std::holds_alternative<AppendAt>(p));
  EXPECT_EQ(std::get<AppendAt>(p).position, b.chainEnd());
  EXPECT_EQ(chosenType(p), GetParam().expected);
  // With nothing to replace, placement only answers and leaves the image untouched; the new
  // component is not written by this call.
  EXPECT_EQ(f.bytes(), f.testImage().original());
}

// The lowest free slot wins, whatever the order in the chain: with 0x4080 and 0x4082 held the
// answer is 0x4081, and with 0x4081 before 0x4080 it is 0x4082. The last case shows that a logo
// and a PCI driver do not take up VGA slots.
INSTANTIATE_TEST_SUITE_P(Placement, VgaSlots,
                         ::testing::Values(SlotCase{{0x4080, 0x4081}, 0x4082},
                                           SlotCase{{0x4080, 0x4082}, 0x4081},
                                           SlotCase{{0x4081}, 0x4080},
                                           SlotCase{{0x4081, 0x4080}, 0x4082},
                                           SlotCase{{0x4082, 0x4080}, 0x4081},
                                           SlotCase{{0x4000, 0x4086, 0x4080}, 0x4081}));

TEST(Placement, SameVendorAndDeviceIsReplacedWherever) {
  ImageBuilder b;
  b.component(0x4080, "a.rom", rom(1))
      .component(0x4083, "same.rom", rom(7))
      .component(0x4000, "logo.bmp", testing::sampleData(500));
  RunFixture f(b);
  f.option(image::OptionKind::Vga, VGA, {"/vga", "new.rom"});
  // Three blocks instead of two make the contents and size differ, so only the vendor and device
  // can match.
  std::vector<uint8_t> newer = rom(7, 3);  // another build of the same card's ROM
  Placement p = placeComponent(f.ctx(), f.request(), romInput(newer));
  ASSERT_TRUE(std::holds_alternative<AppendAt>(p));
  EXPECT_EQ(std::get<AppendAt>(p).position, b.chainEnd() - b.placed(1).length);
  // The new ROM does not inherit 0x4083 from the one it replaces. It gets the lowest slot not held
  // by another ROM, and 0x4080 is held by rom(1).
  EXPECT_EQ(chosenType(p), 0x4081);
  EXPECT_EQ(typeCodesOf(f), (std::vector<uint16_t>{0x4080, 0x4000}));
}

TEST(Placement, VgaRomReplacesPciDriverOfTheSameIdentity) {
  ImageBuilder b;
  b.component(PCI, "pci.rom", rom(5)).component(0x4003, "acpi.aml", testing::sampleData(100));
  RunFixture f(b);
  f.option(image::OptionKind::Vga, VGA, {"/vga", "new.rom"});
  Placement p = placeComponent(f.ctx(), f.request(), romInput(rom(5)));
  ASSERT_TRUE(std::holds_alternative<AppendAt>(p));
  // The match crosses type codes: the old ROM was stored as a PCI driver, yet it is removed and
  // the new one gets the first VGA slot.
  EXPECT_EQ(chosenType(p), VGA);
  EXPECT_EQ(typeCodesOf(f), std::vector<uint16_t>{0x4003});
}

TEST(Placement, OldRomOf64KiBOrMoreIsCompared) {
  ImageBuilder b;
  // 140 blocks of 512 bytes are 71680 bytes, more than a 16-bit length can hold.
  b.component(VGA, "big.rom", rom(9, 140));  // member of about 70 KiB
  RunFixture f(b);
  // Guards the premise: a smaller member would let the test pass without reaching the case it is
  // for.
  ASSERT_GT(b.placed(0).length, 0x10000u);
  f.option(image::OptionKind::Vga, VGA, {"/vga", "new.rom"});
  Placement p = placeComponent(f.ctx(), f.request(), romInput(rom(9)));
  ASSERT_TRUE(std::holds_alternative<AppendAt>(p));
  EXPECT_EQ(std::get<AppendAt>(p).position, b.chainStart());
  EXPECT_EQ(chosenType(p), VGA);
  // The old ROM is decoded from the image in memory: no work file.
  EXPECT_FALSE(f.dir().exists("FILE_BUF.STV"));
  EXPECT_FALSE(f.dir().exists("original.tmp"));
}

#ifndef _WIN32  // file-size limits are POSIX; left out under Wine (see tests/wine_exclusions.txt)
// Files the process writes may grow to `bytes` while it lives; writes past that fail as on a
// full disk (SIGXFSZ ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Ignored before the limit is lowered, since a write past the limit would otherwise raise
    // SIGXFSZ and end the process by default.
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes. The hard limit is kept because an unprivileged process could
    // not raise it again, and the destructor has to.
    rlimit limit{bytes, previous_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse order: the limit goes back first, so the signal is still ignored for as long
  // as the low limit holds.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previousHandler_);
  }
  // A copy would restore the limit and the handler a second time, possibly while the first object
  // still relies on them.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST(Placement, TheComparisonNeedsNoRoomOnTheDisk) {
  // With no file allowed to grow, the large ROM is still compared (in memory) and the same ROM
  // gives up its slot: a full disk cannot make the same ROM take a second slot.
  ImageBuilder b;
  b.component(0x4081, "big.rom", rom(9, 140)).component(VGA, "same.rom", rom(7));
  RunFixture f(b);
  f.option(image::OptionKind::Vga, VGA, {"/vga", "new.rom"});
  // Declared outside the block so that the answer outlives the limit; the checks, which may write
  // a report, run after the limit is lifted.
  Placement p;
  {
    FileSizeLimit limit(0);
    p = placeComponent(f.ctx(), f.request(), romInput(rom(7)));
  }
  ASSERT_TRUE(std::holds_alternative<AppendAt>(p)) << f.out();
  // Had the old copy kept its slot, both 0x4080 and 0x4081 would be taken and the answer would be
  // 0x4082.
  EXPECT_EQ(chosenType(p), VGA);
  EXPECT_EQ(f.out(), "");
}
#endif

// A ROM of 78 blocks (39 KiB) whose PCI data structure lies at 0x99DC, past the first 32 KiB.
std::vector<uint8_t> romWithFarPciData(uint16_t vendor) {
  std::vector<uint8_t> bytes = optionRom(78, vendor, 0x1111);
  // The 24 bytes of the structure move from 0x40 to 0x99DC, ending at 0x99F4, inside the 0x9C00
  // bytes of the ROM. The old place is then cleared, so a reader that does not follow the pointer
  // at 0x18 finds nothing.
  std::copy(bytes.begin() + 0x40, bytes.begin() + 0x58, bytes.begin() + 0x99DC);
  std::fill(bytes.begin() + 0x40, bytes.begin() + 0x58, 0);
  bytes[0x18] = 0xDC;
  bytes[0x19] = 0x99;
  return bytes;
}

TEST(Placement, PciDataPast32KiBIdentifiesTheSameDevice) {
  struct Case {
    const char* what;
    uint16_t newVendor;
    bool replaced;
  } cases[] = {{"same device: the old ROM gives up its slot", 0x1234, true},
               {"another device: the new ROM takes the next slot", 0x4321, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    b.component(VGA, "old.rom", romWithFarPciData(0x1234), testing::Method::Compressed);
    RunFixture f(b);
    f.option(image::OptionKind::Vga, VGA, {"/vga", "new.rom"});
    Placement p = placeComponent(f.ctx(), f.request(), romInput(romWithFarPciData(c.newVendor)));
    ASSERT_TRUE(std::holds_alternative<AppendAt>(p));
    // A replaced ROM was the only member, so the new one starts the chain. Otherwise it goes
    // behind the old one and takes 0x4081.
    EXPECT_EQ(std::get<AppendAt>(p).position, c.replaced ? b.chainStart() : b.chainEnd());
    EXPECT_EQ(chosenType(p), c.replaced ? VGA : 0x4081);
  }
}

TEST(Placement, PciDataOutsideTheBytesReadMakesRomsDifferent) {
  // Both sides are built from rom(3), so they would match if the structure could be read. An
  // identity missing on either side must count as different and leave the old ROM in place.
  for (bool oldOutside : {true, false}) {
    SCOPED_TRACE(oldOutside ? "old ROM" : "new ROM");
    std::vector<uint8_t> old = rom(3);
    PreparedInput prepared = romInput(rom(3));
    if (oldOutside) {
      old[0x18] = 0xFC;  // 0x7FFC: beyond the 1 KiB ROM
      old[0x19] = 0x7F;
    } else {
      prepared.pciDataOffset = 0x7FFC;
      // Cleared by hand because romInput took it from the intact ROM, and changing the offset
      // alone would leave the identity set.
      prepared.pciIdentity.reset();
    }
    ImageBuilder b;
    b.component(VGA, "old.rom", old);
    RunFixture f(b);
    f.option(image::OptionKind::Vga, VGA, {"/vga", "new.rom"});
    Placement p = placeComponent(f.ctx(), f.request(), prepared);
    ASSERT_TRUE(std::holds_alternative<AppendAt>(p));
    EXPECT_EQ(std::get<AppendAt>(p).position, b.chainEnd());
    EXPECT_EQ(chosenType(p), 0x4081);
  }
}

TEST(Placement, SlotMarksFromEarlierOptionsStay) {
  ImageBuilder b;
  b.component(VGA, "a.rom", rom(1));
  RunFixture f(b);
  f.slotMarks()[1] = true;  // an earlier option met another ROM in 0x4081
  f.option(image::OptionKind::Vga, VGA, {"/vga", "new.rom"});
  Placement p = placeComponent(f.ctx(), f.request(), romInput(rom(2)));
  // 0x4080 is held by rom(1) in the chain and 0x4081 by the earlier mark, so the third slot is the
  // first one free. Index 0 of the marks belongs to 0x4080 and is set by this call.
  EXPECT_EQ(chosenType(p), 0x4082);
  EXPECT_TRUE(f.slotMarks()[0]);
}

struct LimitCase {
  image::OptionKind optionKind;
  uint16_t firstSlot;
  std::vector<uint16_t> others;
  std::string warning;
};

class SlotLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SlotLimits, RefusedWithWarningAndNothingWritten) {
  const LimitCase& c = GetParam();
  ImageBuilder b;
  uint8_t seed = 1;
  for (uint16_t code : c.others) {
    // ISA ROMs differ by their seed and the others by their vendor; seed 0 is kept for the new
    // ROM, so no case ends early on a match.
    b.component(code, "rom.bin", c.optionKind == image::OptionKind::Isa ? isaRom(seed) : rom(seed));
    ++seed;
  }
  RunFixture f(b);
  f.option(c.optionKind, c.firstSlot, {"/x", "new.rom"});
  const std::vector<uint8_t> newRom = c.optionKind == image::OptionKind::Isa ? isaRom(0) : rom(0);
  Placement p = placeComponent(f.ctx(), f.request(), romInput(newRom));
  EXPECT_TRUE(std::holds_alternative<Refused>(p));
  EXPECT_EQ(f.out(), c.warning + "\n");
  EXPECT_EQ(f.bytes(), f.testImage().original());
}

// A range is full whatever the order of its members, hence the descending case. The last case
// starts at 0x40A4 with only 0x40A4 to 0x40A7 held: the search does not turn back to 0x40A0, so it
// is refused although those slots are free.
INSTANTIATE_TEST_SUITE_P(
    Placement, SlotLimits,
    ::testing::Values(LimitCase{image::OptionKind::Vga,
                                VGA,
                                {0x4080, 0x4081, 0x4082, 0x4083, 0x4084, 0x4085},
                                "WARNING : VGA ROM Max 6 slots."},
                      LimitCase{image::OptionKind::Isa,
                                ISA_SEGMENT,
                                {0x40A0, 0x40A1, 0x40A2, 0x40A3, 0x40A4, 0x40A5, 0x40A6, 0x40A7},
                                "WARNING : ISA ROM Max 8 slots."},
                      LimitCase{image::OptionKind::Vga,
                                VGA,
                                {0x4085, 0x4084, 0x4083, 0x4082, 0x4081, 0x4080},
                                "WARNING : VGA ROM Max 6 slots."},
                      LimitCase{image::OptionKind::Isa,
                                ISA_PLAIN,
                                {0x40A4, 0x40A5, 0x40A6, 0x40A7},
                                "WARNING : ISA ROM Max 8 slots."}));

TEST(Placement, IdenticalIsaRomIsRefused) {
  ImageBuilder b;
  b.component(ISA_SEGMENT, "isa.rom", isaRom(4)).component(0x4000, "logo", testing::sampleData(80));
  RunFixture f(b);
  f.option(image::OptionKind::Isa, ISA_PLAIN, {"/isa", "isa.rom"});
  Placement p = placeComponent(f.ctx(), f.request(), romInput(isaRom(4)));
  // A matching VGA ROM is replaced, but an ISA ROM with the same contents is refused, even when it
  // sits under another ISA type code than the one asked for.
  EXPECT_TRUE(std::holds_alternative<Refused>(p));
  EXPECT_EQ(f.out(), "CAUTION : This [isa.rom] ISA ROM Exist\n");
  EXPECT_EQ(f.bytes(), f.testImage().original());
}

TEST(Placement, ChainThatEndsWithoutFreeSpaceGivesNoRoom) {
  ImageBuilder b;
  b.component(0x4000, "logo", testing::sampleData(80)).rawComponent(std::vector<uint8_t>(64, 0));
  RunFixture f(b);
  f.option(image::OptionKind::Acpi, 0x4003, {"/acpi", "acpi.aml"});
  Placement p = placeComponent(f.ctx(), f.request(), PreparedInput{});
  ASSERT_TRUE(std::holds_alternative<NoRoom>(p));
  // The zero header ends the chain where it stands. The position reported is that header and not
  // the erased space behind it, and the chain view agrees on the end.
  EXPECT_EQ(std::get<NoRoom>(p).position, b.placed(1).offset);
  EXPECT_EQ(chainEndOf(f), b.placed(1).offset);
}

TEST(Placement, ReplacementAtOrPastTheAreaLimitEndsTheScan) {
  // An image whose chain starts beyond its area limit: the old logo cannot be taken out, and the
  // scan must not read it again for ever.
  ImageBuilder b;
  b.component(0x4000, "old.bmp", testing::sampleData(100));
  RunFixture f(b);
  // Puts the old logo exactly at the limit, so a matching type code is found where nothing may be
  // removed. The answer is NoRoom at that position, with the image unchanged.
  f.image().areaLimit = b.chainStart();
  f.option(image::OptionKind::Logo, 0x4000, {"/logo", "pic.bmp"});
  Placement p = placeComponent(f.ctx(), f.request(), PreparedInput{});
  ASSERT_TRUE(std::holds_alternative<NoRoom>(p));
  EXPECT_EQ(std::get<NoRoom>(p).position, b.chainStart());
  EXPECT_EQ(f.bytes(), f.testImage().original());
}

}  // namespace
}  // namespace torva::chain
