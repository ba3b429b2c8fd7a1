/*
 * Pins down how component selectors are read and what they name. Each parser returns a variant
 * that holds either the parsed value or a message, so the tests check which alternative came back
 * before they look inside. The later tests build a component list by hand, run a parsed selector
 * through resolveSelector and expect either the index of the one match or a message that says why
 * there is none.
 */
#include "cli/selector.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "image/option_table.h"

namespace torva::cli {
namespace {

// A kind alone covers its whole range of type codes, and a slot narrows that range until first and
// last are equal. The kind and the slot letter are matched without regard to case.
TEST(Selector, KindsSlotsAndIndexes) {
  struct Case {
    const char* text;
    uint16_t first;
    uint16_t last;
  };
  // Slots count up from the start of their range: "pci:Z" is 0x4086 + 25 = 0x409F. The isa range
  // has two halves, letters A to D from 0x40A0 and digits from 0x40A4, so "isa:3" is 0x40A4 + 2 =
  // 0x40A6.
  const std::vector<Case> cases = {
      {"vga", 0x4080, 0x4085},    {"vga:1", 0x4080, 0x4080},   {"VGA:6", 0x4085, 0x4085},
      {"pci", 0x4086, 0x409F},    {"pci:B", 0x4087, 0x4087},   {"pci:b", 0x4087, 0x4087},
      {"pci:Z", 0x409F, 0x409F},  {"ncr:A", 0x4086, 0x4086},   {"isa", 0x40A0, 0x40A7},
      {"isa:A", 0x40A0, 0x40A0},  {"isa:D", 0x40A3, 0x40A3},   {"isa:1", 0x40A4, 0x40A4},
      {"isa:3", 0x40A6, 0x40A6},  {"logo", 0x4000, 0x4000},    {"Logo7", 0x4025, 0x4025},
      {"oem0", 0x4012, 0x4012},   {"cpucode", 0x4001, 0x4001}, {"acpitbl", 0x4003, 0x4003},
      {"xgroup", 0x407F, 0x407F}, {"ros", 0x4028, 0x4028},
  };
  for (const Case& c : cases) {
    SelectorResult parsed = parseSelector(c.text);
    // This must be an ASSERT: std::get on the wrong alternative throws, and the message held by
    // the variant is read only when the check has failed.
    ASSERT_TRUE(std::holds_alternative<Selector>(parsed))
        << c.text << ": " << std::get<std::string>(parsed);
    const Selector& selector = std::get<Selector>(parsed);
    EXPECT_FALSE(selector.index) << c.text;
    EXPECT_EQ(selector.firstTypeCode, c.first) << c.text;
    EXPECT_EQ(selector.lastTypeCode, c.last) << c.text;
  }
  // An index and the system BIOS are kept apart from the type code range: "#12" fills index,
  // "system" sets a flag.
  const Selector index = std::get<Selector>(parseSelector("#12"));
  EXPECT_EQ(index.index, 12u);
  EXPECT_TRUE(std::get<Selector>(parseSelector("system")).systemBios);
}

// The slots sit just outside their ranges (vga 0 and 7, isa E and 5), and a kind with a single
// type code takes no slot. A segment after "other:" must be one to four hex digits, so an empty, a
// five-digit and a non-hex one are refused.
TEST(Selector, RefusedSelectors) {
  for (const char* text :
       {"",      "#",      "#x",    "#-1",    "#1 ",        "vga:0",      "vga:7", "vga:A",
        "pci:1", "pci:AB", "isa:E", "isa:5",  "logo:1",     "system:1",   "d",     "btvga",
        "/vga",  "vgaa",   "vga:",  "other:", "other:80G0", "other:12345"}) {
    SelectorResult parsed = parseSelector(text);
    EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << "'" << text << "'";
  }
}

// An extraction needs both halves and a valid selector: a missing "=", an empty file name, an
// empty selector and the bad slot in "vga:9" are each refused.
TEST(Selector, Extractions) {
  auto parsed = parseExtraction("vga:2=out/vga two.rom");
  ASSERT_TRUE(std::holds_alternative<ExtractRequest>(parsed));
  EXPECT_EQ(std::get<ExtractRequest>(parsed).file, "out/vga two.rom");
  EXPECT_EQ(std::get<ExtractRequest>(parsed).selector.firstTypeCode, 0x4081);
  // The first "=" ends the selector; the file name may hold more.
  EXPECT_EQ(std::get<ExtractRequest>(parseExtraction("#3=a=b")).file, "a=b");
  for (const char* text : {"vga", "vga=", "=x.rom", "vga:9=x.rom"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parseExtraction(text))) << text;
  }
}

TEST(Selector, Additions) {
  struct Case {
    const char* text;
    image::OptionKind kind;
    const char* file;
    // Empty when the text gives no address, which differs from a segment of 0.
    std::optional<uint16_t> segment;
    uint16_t offset;
  };
  const std::vector<Case> cases = {
      {"vga=vga.rom", image::OptionKind::Vga, "vga.rom", std::nullopt, 0},
      {"aha=scsi.rom", image::OptionKind::Pci, "scsi.rom", std::nullopt, 0},
      {"other=oem.bin@8000:0", image::OptionKind::Other, "oem.bin", 0x8000, 0},
      {"other=oem.bin@e000:10", image::OptionKind::Other, "oem.bin", 0xE000, 0x10},
      {"other=a@b.bin@8000", image::OptionKind::Other, "a@b.bin", 0x8000, 0},
      {"isa=isa.rom@C800:0", image::OptionKind::Isa, "isa.rom", 0xC800, 0},
      {"isa=isa.rom", image::OptionKind::Isa, "isa.rom", std::nullopt, 0},
      // Only other and isa take an address: an "@" elsewhere is part of the file name.
      {"logo=pic@2x.bmp", image::OptionKind::Logo, "pic@2x.bmp", std::nullopt, 0},
      {"OEM3=dir/oem.bin", image::OptionKind::Oem3, "dir/oem.bin", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    auto parsed = parseAddition(c.text);
    ASSERT_TRUE(std::holds_alternative<AddRequest>(parsed))
        << c.text << ": " << std::get<std::string>(parsed);
    const AddRequest& request = std::get<AddRequest>(parsed);
    EXPECT_EQ(request.optionKind, c.kind) << c.text;
    EXPECT_EQ(request.file, c.file) << c.text;
    EXPECT_EQ(request.segment, c.segment) << c.text;
    EXPECT_EQ(request.loadOffset, c.offset) << c.text;
  }
  // Unlike a selector for extraction, an addition takes no slot. For other the address is
  // required; for isa it is optional, but a given one needs a nonzero segment and a zero offset.
  for (const char* text :
       {"vga", "vga=", "vga:1=x.rom", "d=x", "btvga=x.rom", "nothing=x", "other=oem.bin",
        "other=oem.bin@80G0:0", "other=oem.bin@12345:0", "other=@8000:0", "isa=isa.rom@0:0",
        "isa=isa.rom@C800:1", "isa=isa.rom@zz"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parseAddition(text))) << text;
  }
}

// Fills only the fields the selector tests need. The index is set by the caller, and the tests
// keep it equal to the position in the list.
ComponentEntry entry(size_t index, uint16_t typeCode, const char* name, const char* kind,
                     std::optional<char> slot = std::nullopt) {
  ComponentEntry e;
  e.index = index;
  e.member.typeCode = typeCode;
  e.member.storedName = name;
  e.kind = kind;
  e.slot = slot;
  return e;
}

TEST(Selector, ResolutionNamesExactlyOneComponent) {
  const std::vector<ComponentEntry> components = {
      entry(0, 0x5000, "bios.bin", "system"),  entry(1, 0x4000, "logo.bmp", "logo"),
      entry(2, 0x4080, "a.rom", "vga", '1'),   entry(3, 0x4082, "b.rom", "vga", '3'),
      entry(4, 0x4087, "lan.rom", "pci", 'B'),
  };
  // Only for texts that parse: a refused one makes std::get throw here, before anything is
  // resolved.
  auto resolve = [&](const char* text) {
    return resolveSelector(std::get<Selector>(parseSelector(text)), components);
  };
  EXPECT_EQ(std::get<size_t>(resolve("logo")), 1u);
  EXPECT_EQ(std::get<size_t>(resolve("vga:3")), 3u);
  EXPECT_EQ(std::get<size_t>(resolve("pci")), 4u);
  EXPECT_EQ(std::get<size_t>(resolve("#2")), 2u);
  EXPECT_EQ(std::get<size_t>(resolve("system")), 0u);
  // An ambiguous kind lists its candidates in the form a user can type back, with both index and
  // slot.
  EXPECT_EQ(std::get<std::string>(resolve("vga")),
            "\"vga\" names 2 components (#2 vga:1 a.rom, #3 vga:3 b.rom): name one by its slot "
            "or its #index");
  EXPECT_EQ(std::get<std::string>(resolve("vga:2")), "\"vga:2\" names no component of the image");
  EXPECT_TRUE(std::holds_alternative<std::string>(resolve("#5")));
  EXPECT_TRUE(std::holds_alternative<std::string>(resolve("oem0")));
}

// "other" names the components of type codes no option names, "other:SEGMENT" one of them; a
// type code an option names is that option's kind, never "other".
TEST(Selector, OtherComponentsByTheirSegment) {
  const std::vector<ComponentEntry> components = {
      entry(0, 0x5000, "bios.bin", "system"), entry(1, 0x8000, "a.bin", "other"),
      entry(2, 0xE000, "b.bin", "other"), entry(3, 0x4012, "oem.bin", "oem0"),
      entry(4, 0x0000, "zero.bin", "other")};
  auto resolve = [&](const char* text) {
    return resolveSelector(std::get<Selector>(parseSelector(text)), components);
  };
  EXPECT_EQ(std::get<size_t>(resolve("other:8000")), 1u);
  EXPECT_EQ(std::get<size_t>(resolve("OTHER:e000")), 2u);
  EXPECT_EQ(std::get<size_t>(resolve("other:0")), 4u);
  // Segment 0 is a real segment, not a missing one, and the message pads it to four digits.
  EXPECT_EQ(std::get<std::string>(resolve("other")),
            "\"other\" names 3 components (#1 other:8000 a.bin, #2 other:E000 b.bin, #4 "
            "other:0000 zero.bin): name one by its slot or its #index");
  // The text parses, but the component with this type code is an oem0.
  EXPECT_EQ(std::get<std::string>(resolve("other:4012")),
            "\"other:4012\" names no component of the image");
  EXPECT_EQ(kindSelector(components[1]), "other:8000");
  EXPECT_EQ(kindSelector(components[3]), "oem0");
  EXPECT_EQ(kindSelector(components[0]), "system");
}

}  // namespace
}  // namespace torva::cli
