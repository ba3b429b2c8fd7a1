#include "image/option_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace torva::image {
namespace {

TEST(OptionTableTest, LookupMatchesWholeTextsInAnyCase) {
  struct Case {
    const char* text;
    OptionKind kind;
  };
  const Case cases[] = {
      {"/vga", 1},
      {"/VGA", 1},
      {"/Vga", 1},
      {"/ncr", 2},
      {"/other", 4},
      {"/D", 7},
      {"/d", 7},
      {"/acpitbl", 11},
      {"/isa", 17},
      {"/xgroup", 36},
      {"/BtVga", 37},
      {"/tvxflash", 50},
      {"/ros", 52},
      // Not options: prefixes, extensions, words, the empty text.
      {"/vga1", 0},
      {"/v", 0},
      {"vga", 0},
      {"/err", 0},
      {"release", 0},
      {"", 0},
      {"/", 0},
      {"/vga ", 0},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(lookupOption(test.text), test.kind) << '"' << test.text << '"';
  }
}

TEST(OptionTableTest, EveryOptionTextLooksUpToItsOwnRowAndKind6IsNeverProduced) {
  for (OptionKind kind = 1; kind <= OPTION_KIND_COUNT; ++kind) {
    const OptionRow& row = optionRow(kind);
    if (kind == 6) {
      EXPECT_TRUE(row.text.empty());
      continue;
    }
    EXPECT_EQ(lookupOption(row.text), kind) << row.text;
  }
}

TEST(OptionTableTest, LoadAddressSegmentEqualsTheTypeCode) {
  for (OptionKind kind = 1; kind <= OPTION_KIND_COUNT; ++kind) {
    const OptionRow& row = optionRow(kind);
    if (row.loadAddressText == nullptr) continue;
    std::string text = row.loadAddressText;
    ASSERT_EQ(text.substr(text.find(':')), ":0") << text;
    EXPECT_EQ(std::strtoul(text.c_str(), nullptr, 16), row.typeCode) << row.text;
  }
}

TEST(OptionTableTest, RowsThatOtherPartsRelyOn) {
  EXPECT_STREQ(optionRow(20).loadAddressText, "400a:0");  // lower-case letters kept
  EXPECT_STREQ(optionRow(43).loadAddressText, "401f:0");
  EXPECT_STREQ(optionRow(17).loadAddressText, "40A0:0");
  EXPECT_STREQ(optionRow(36).loadAddressText, "407F:0");
  EXPECT_EQ(optionRow(7).loadAddressText, nullptr);   // /D leaves the load address alone
  EXPECT_EQ(optionRow(37).loadAddressText, nullptr);  // /btvga too
  EXPECT_EQ(optionRow(4).loadAddressText, nullptr);   // /other takes its operand
  EXPECT_EQ(optionRow(13).shortName, "PCI");
  EXPECT_EQ(optionRow(50).shortName, "Flash ROM");
  EXPECT_EQ(optionRow(44).shortName, "Logo2");
  EXPECT_EQ(optionRow(7).typeCode, 0xFFFF);
  EXPECT_EQ(optionRow(99).text, "");  // out of range: the empty row
}

}  // namespace
}  // namespace torva::image
