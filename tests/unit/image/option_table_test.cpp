/*
 * Pins down the option table from three sides: text to kind through lookupOption(), kind to row
 * through optionRow(), and type code to listing name, slot, letter and family. Some tests walk the
 * whole table for rules its rows must keep, while others fix single values that a general rule
 * can't check. The slot tests cover both directions, from type code to letter and from family plus
 * letter back to type code. K() turns plain numbers into kinds, so renumbering the enumeration
 * makes these tests fail.
 */
#include "image/option_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace torva::image {
namespace {

// The kind of a number, as the error bits and the rows count them.
constexpr OptionKind K(int number) { return static_cast<OptionKind>(number); }

TEST(OptionTableTest, LookupMatchesWholeTextsInAnyCase) {
  struct Case {
    const char* text;
    OptionKind kind;
  };
  // Kind 0 is the result for a text that matches no option. Matching ignores case but not length,
  // so "/vga1", "/v" and "/vga " with its trailing space must not reach kind 1.
  const Case cases[] = {
      {"/vga", K(1)},
      {"/VGA", K(1)},
      {"/Vga", K(1)},
      {"/ncr", K(2)},
      {"/other", K(4)},
      {"/D", K(7)},
      {"/d", K(7)},
      {"/acpitbl", K(11)},
      {"/isa", K(17)},
      {"/xgroup", K(36)},
      {"/BtVga", K(37)},
      {"/tvxflash", K(50)},
      {"/ros", K(52)},
      // Not options: prefixes, extensions, words, the empty text.
      {"/vga1", K(0)},
      {"/v", K(0)},
      {"vga", K(0)},
      {"/err", K(0)},
      {"release", K(0)},
      {"", K(0)},
      {"/", K(0)},
      {"/vga ", K(0)},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(lookupOption(test.text), test.kind) << '"' << test.text << '"';
  }
}

TEST(OptionTableTest, EveryOptionTextLooksUpToItsOwnRowAndKind6IsNeverProduced) {
  // The round trip from kind to row text and back catches a row in the wrong position and a text
  // used twice. Kind 6 has to be left out because its text is empty, and an empty text looks up to
  // kind 0.
  for (int number = 1; number <= static_cast<int>(OPTION_KIND_COUNT); ++number) {
    const OptionKind kind = K(number);
    const OptionRow& row = optionRow(kind);
    if (number == 6) {
      EXPECT_TRUE(row.text.empty());
      continue;
    }
    EXPECT_EQ(lookupOption(row.text), kind) << row.text;
  }
}

TEST(OptionTableTest, LoadAddressSegmentEqualsTheTypeCode) {
  for (const OptionRow& row : optionTable) {
    // A null load address is a legitimate value, as for /D, whose type code 0xFFFF has no segment
    // to compare with.
    if (row.loadAddressText == nullptr) continue;
    std::string text = row.loadAddressText;
    ASSERT_EQ(text.substr(text.find(':')), ":0") << text;
    // Base 16 parsing stops at the colon and accepts either letter case, so "400a:0" yields
    // 0x400A. The check above has already made sure that nothing but ":0" follows the segment.
    EXPECT_EQ(std::strtoul(text.c_str(), nullptr, 16), row.typeCode) << row.text;
  }
}

// These comparisons are exact, including letter case, which the numeric segment check can't see.
TEST(OptionTableTest, RowsThatOtherPartsRelyOn) {
  EXPECT_STREQ(optionRow(K(20)).loadAddressText, "400a:0");  // lower-case letters kept
  EXPECT_STREQ(optionRow(K(43)).loadAddressText, "401f:0");
  EXPECT_STREQ(optionRow(K(17)).loadAddressText, "40A0:0");
  EXPECT_STREQ(optionRow(K(36)).loadAddressText, "407F:0");
  EXPECT_EQ(optionRow(K(7)).loadAddressText, nullptr);   // /D leaves the load address alone
  EXPECT_EQ(optionRow(K(37)).loadAddressText, nullptr);  // /btvga too
  EXPECT_EQ(optionRow(K(4)).loadAddressText, nullptr);   // /other takes its operand
  EXPECT_EQ(optionRow(K(13)).shortName, "PCI");
  EXPECT_EQ(optionRow(K(50)).shortName, "Flash ROM");
  EXPECT_EQ(optionRow(K(44)).shortName, "Logo2");
  EXPECT_EQ(optionRow(K(7)).typeCode, 0xFFFF);
}

TEST(OptionTableTest, RowsCarryDefaultsSlotFamiliesAndStandingAlone) {
  // An option's default input has a source and, where it is named, a file and perhaps a module.
  // Logo shows that a source of Unchanged can still come with a file path.
  EXPECT_EQ(optionRow(OptionKind::Logo).defaultInput.source, DefaultSource::Unchanged);
  EXPECT_STREQ(optionRow(OptionKind::Logo).defaultInput.file, DEFAULT_LOGO_PATH);
  EXPECT_TRUE(optionRow(OptionKind::Hpm).defaultInput.named());
  EXPECT_STREQ(optionRow(OptionKind::Hpc).defaultInput.file, "HPM.EXE");  // not SMI.BIN
  EXPECT_STREQ(optionRow(OptionKind::Hpc).defaultInput.module, "HPM.BIN");
  EXPECT_FALSE(optionRow(OptionKind::Cpucode).defaultInput.named());
  EXPECT_EQ(optionRow(OptionKind::Vga).defaultInput.source, DefaultSource::None);

  EXPECT_EQ(optionRow(OptionKind::Ncr).family, SlotFamily::Pci);
  EXPECT_EQ(optionRow(OptionKind::Isa).family, SlotFamily::Isa);
  EXPECT_FALSE(isSlotRom(OptionKind::Logo));

  // Standing alone has three states, not two: Btvga does so on the condition that no image name is
  // given.
  EXPECT_EQ(optionRow(OptionKind::Btvga).standsAlone, StandsAlone::OnlyWithoutImageName);
  EXPECT_EQ(optionRow(OptionKind::Acpitbl).standsAlone, StandsAlone::Yes);
  EXPECT_EQ(optionRow(OptionKind::Vsa).standsAlone, StandsAlone::No);
}

TEST(OptionTableTest, ListingNamesAreSixteenCharactersAndFollowTheTypeCode) {
  for (const OptionRow& row : optionTable) {
    if (row.listingName != nullptr) {
      // Names are padded with blanks to a fixed width, as "ACPI table" takes six to reach 16.
      // Changing a name therefore means adjusting its padding too.
      EXPECT_EQ(std::string(row.listingName).size(), 16u) << row.text;
    }
  }
  EXPECT_STREQ(listingNameOf(0x4003), "ACPI table      ");
  EXPECT_STREQ(listingNameOf(0x4022), "LOGO4 ROM       ");
  EXPECT_STREQ(listingNameOf(0x4100), "XGROUP CODE     ");  // no option adds it
  EXPECT_EQ(listingNameOf(0x4080), nullptr);                // named by its slot
  EXPECT_EQ(listingNameOf(0x8000), nullptr);
}

TEST(OptionTableTest, SlotNumbersFamiliesAndLetters) {
  struct Case {
    uint16_t typeCode;
    int slot;
    char letter;
    SlotFamily family;
  };
  // The slot is the signed distance from 0x4080, so codes below it give negative slots. Slots 0 to
  // 5 are '1' to '6', 6 to 0x1F are 'A' to 'Z', 0x20 to 0x23 are 'A' to 'D' and 0x24 to 0x27 are
  // '1' to '4'. Thus 0x409F is slot 0x1F, the 26th PCI letter, 'Z'. The cases sit on both edges of
  // these ranges, and outside them the letter is 0 and the family None.
  for (Case c :
       {Case{0x4080, 0, '1', SlotFamily::Vga}, Case{0x4085, 5, '6', SlotFamily::Vga},
        Case{0x4086, 6, 'A', SlotFamily::Pci}, Case{0x409F, 0x1F, 'Z', SlotFamily::Pci},
        Case{0x40A0, 0x20, 'A', SlotFamily::Isa}, Case{0x40A3, 0x23, 'D', SlotFamily::Isa},
        Case{0x40A4, 0x24, '1', SlotFamily::Isa}, Case{0x40A7, 0x27, '4', SlotFamily::Isa},
        Case{0x407F, -1, 0, SlotFamily::None}, Case{0x40A8, 0x28, 0, SlotFamily::None},
        Case{0x4000, -0x80, 0, SlotFamily::None}, Case{0x0000, -0x4080, 0, SlotFamily::None}}) {
    EXPECT_EQ(slotNumber(c.typeCode), c.slot) << std::hex << c.typeCode;
    EXPECT_EQ(slotLetter(slotNumber(c.typeCode)), c.letter) << std::hex << c.typeCode;
    EXPECT_EQ(slotFamilyOf(c.typeCode), c.family) << std::hex << c.typeCode;
  }
}

}  // namespace
// The family is needed because letters repeat between families: 'A' is 0x4086 for PCI but no slot
// for VGA. ISA 'd' is the fourth of its letters, hence 0x40A0 + 3 = 0x40A3.
TEST(OptionTable, SlotLettersNameTheirTypeCodesInEitherCase) {
  const struct {
    SlotFamily family;
    char letter;
    std::optional<uint16_t> typeCode;
  } cases[] = {
      {SlotFamily::Vga, '1', 0x4080},        {SlotFamily::Vga, '6', 0x4085},
      {SlotFamily::Vga, '7', std::nullopt},  {SlotFamily::Vga, 'A', std::nullopt},
      {SlotFamily::Pci, 'a', 0x4086},        {SlotFamily::Pci, 'Z', 0x409F},
      {SlotFamily::Isa, 'd', 0x40A3},        {SlotFamily::Isa, '1', 0x40A4},
      {SlotFamily::Isa, '4', 0x40A7},        {SlotFamily::Isa, 'E', std::nullopt},
      {SlotFamily::None, 'A', std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slotTypeOfLetter(c.family, c.letter), c.typeCode) << c.letter;
  }
  EXPECT_EQ(slotLettersText(SlotFamily::Vga), "1 to 6");
  EXPECT_EQ(slotLettersText(SlotFamily::Pci), "A to Z");
  EXPECT_EQ(slotLettersText(SlotFamily::Isa), "A to D or 1 to 4");
}

}  // namespace torva::image
