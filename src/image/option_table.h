// The options of the command line as data: one row per option kind with everything the run needs
// to know about it (text, type code, load-address text, short name, slot family, default input,
// whether it may stand alone, listing name), and the option-ROM slot families.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torva::image {

// The kinds in table order: the number of a kind is also its error bit plus one (kinds 1 to 32).
enum class OptionKind : uint8_t {
  None,
  Vga,
  Ncr,
  Aha,
  Other,
  Logo,
  Unused6,
  Display,
  Cpucode,
  Epa,
  Acpi,
  Acpitbl,
  Vsa,
  Pci,
  Hpm,
  Hpc,
  Vrs,
  Isa,
  Fnt0,
  Fnt1,
  Fnt2,
  Fnt3,
  Fnt4,
  Fnt5,
  Ygroup,
  Mib,
  Epa1,
  Logo1,
  Oem0,
  Oem1,
  Oem2,
  Oem3,
  Oem4,
  Oem5,
  Oem6,
  Oem7,
  Xgroup,
  Btvga,
  Epa2,
  Epa3,
  Epa4,
  Epa5,
  Epa6,
  Epa7,
  Logo2,
  Logo3,
  Logo4,
  Logo5,
  Logo6,
  Logo7,
  Tvxflash,
  Nnoprom,
  Ros,
};

inline constexpr size_t OPTION_KIND_COUNT = 52;

constexpr int kindNumber(OptionKind kind) { return static_cast<int>(kind); }

// The option-ROM families whose components occupy numbered slots.
enum class SlotFamily : uint8_t { None, Vga, Pci, Isa };

struct SlotFamilyRow {
  SlotFamily family;
  uint16_t base;             // type code of slot 0
  std::string_view letters;  // the slot letter of each slot, as the user sees and types it
  std::string_view label;    // in the messages of release and extract
  const char* listingName;   // in the listing, filled with the slot letter
  const char* slotLine;      // how release and extract list a filled slot (letter, stored name)
  size_t count() const { return letters.size(); }
};

inline constexpr std::array<SlotFamilyRow, 4> slotFamilies = {{
    {SlotFamily::None, 0, "", "", "", ""},
    {SlotFamily::Vga, 0x4080, "123456", "VGA", "VGA ROM[%c]      ", "VGA ROM - - - [%c] : %s\n"},
    {SlotFamily::Pci, 0x4086, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "PCI", "PCI driver[%c]   ",
     "PCI driver - - - [%c] : %s\n"},
    // Slots A to D hold ISA ROMs with an ISA segment, 1 to 4 those without one.
    {SlotFamily::Isa, 0x40A0, "ABCD1234", "ISA", "ISA ROM[%c]      ", "ISA ROM - - - [%c] : %s\n"},
}};

inline constexpr const SlotFamilyRow& slotFamilyRow(SlotFamily family) {
  return slotFamilies[static_cast<size_t>(family)];
}

// Slot numbers count the option-ROM slots of all families together from type code 0x4080:
// the number of a type code t is t - 0x4080 as a signed 16-bit number, and option-ROM slots are
// 0 to 0x27 (VGA 0 to 5, PCI 6 to 0x1F, ISA 0x20 to 0x27).
inline constexpr uint16_t FIRST_SLOT_TYPE = 0x4080;
inline constexpr int OPTION_ROM_SLOTS = 0x28;
int slotNumber(uint16_t typeCode);
inline constexpr bool isOptionRomSlot(int slot) { return slot >= 0 && slot < OPTION_ROM_SLOTS; }
// The family whose slots hold the type code, or SlotFamily::None.
SlotFamily slotFamilyOf(uint16_t typeCode);
// The letter of a slot number (0 to 0x27); 0 for any other slot number.
char slotLetter(int slot);
// The type code of the slot that `letter` (of either case) names in `family`, or none.
std::optional<uint16_t> slotTypeOfLetter(SlotFamily family, char letter);
// The slot letters of `family` as a user reads them: "1 to 6", "A to Z", "A to D or 1 to 4".
std::string slotLettersText(SlotFamily family);

// Where an option's component comes from when no file is named after it.
enum class DefaultSource : uint8_t {
  None,                   // nothing: the input is missing
  Unchanged,              // `file`, taken as it is (already a component member)
  Compressed,             // `file`, compressed
  CompressedWhenPresent,  // as Compressed, but looked for first (no codec message when absent)
  Executable,             // the load module of the executable `file` into `module`, compressed
  Epa,                    // as Executable; a load module that is a bitmap becomes a logo first
  AcpiTable,  // the ACPI table built from the executable `file` and "DSDT.AML" into `module`
};

// The default inputs of /logo and /vsa lived on a build server's drive. On Windows that path is
// used as it stands; elsewhere the files are looked for by their plain names in the current
// directory, like every other default input.
#ifdef _WIN32
inline constexpr const char* DEFAULT_LOGO_PATH = "i:\\eprom\\D4LOGO.BMP";
inline constexpr const char* DEFAULT_VSA_PATH = "i:\\eprom\\vsa66.bin";
#else
inline constexpr const char* DEFAULT_LOGO_PATH = "D4LOGO.BMP";
inline constexpr const char* DEFAULT_VSA_PATH = "vsa66.bin";
#endif

struct DefaultInput {
  DefaultSource source = DefaultSource::None;
  const char* file = nullptr;
  const char* module = nullptr;
  // The missing-input report names the default file ("Not found %s file !!!").
  bool named() const {
    return source == DefaultSource::Unchanged || source == DefaultSource::Compressed ||
           source == DefaultSource::CompressedWhenPresent;
  }
};

// Whether the option may be the only argument (the image name then comes from the environment).
enum class StandsAlone : uint8_t { No, Yes, OnlyWithoutImageName };

struct OptionRow {
  OptionKind kind;
  // Matched against a whole argument, ignoring letter case; empty for the unused kind 6.
  std::string_view text;
  uint16_t typeCode;
  // Taken as the load address of the component's header; null when the option has none of its
  // own (/D, /btvga) or takes it from its operand (/other).
  const char* loadAddressText;
  // Used in the error report and in the messages of release and extract.
  std::string_view shortName;
  SlotFamily family;
  DefaultInput defaultInput;
  StandsAlone standsAlone;
  // The listing's 16-character name of the type code; null when the type code has none of its
  // own (option ROMs are named by their slot, /other by its address).
  const char* listingName;
};

namespace rows {
using K = OptionKind;
using D = DefaultSource;
using A = StandsAlone;
using F = SlotFamily;
inline constexpr DefaultInput NO_DEFAULT{};
}  // namespace rows

// Indexed by OptionKind; row 0 stands for "no option".
inline constexpr std::array<OptionRow, OPTION_KIND_COUNT + 1> optionTable = {{
    // clang-format off
    {rows::K::None, "", 0, nullptr, "", rows::F::None, rows::NO_DEFAULT, rows::A::No, nullptr},
    {rows::K::Vga, "/vga", 0x4080, "4080:0", "VGA", rows::F::Vga, rows::NO_DEFAULT, rows::A::No, nullptr},
    {rows::K::Ncr, "/ncr", 0x4086, "4086:0", "", rows::F::Pci, rows::NO_DEFAULT, rows::A::Yes, nullptr},
    {rows::K::Aha, "/aha", 0x4086, "4086:0", "", rows::F::Pci, rows::NO_DEFAULT, rows::A::Yes, nullptr},
    {rows::K::Other, "/other", 0, nullptr, "Other", rows::F::None, rows::NO_DEFAULT, rows::A::No, nullptr},
    {rows::K::Logo, "/logo", 0x4000, "4000:0", "Logo", rows::F::None, {rows::D::Unchanged, DEFAULT_LOGO_PATH, nullptr}, rows::A::Yes, "LOGO BitMap     "},
    {rows::K::Unused6, "", 0, nullptr, "", rows::F::None, rows::NO_DEFAULT, rows::A::No, nullptr},
    {rows::K::Display, "/d", 0xFFFF, nullptr, "D", rows::F::None, rows::NO_DEFAULT, rows::A::Yes, nullptr},
    {rows::K::Cpucode, "/cpucode", 0x4001, "4001:0", "CPUCODE", rows::F::None, {rows::D::Executable, "CPUCODE.EXE", "CPUCODE.BIN"}, rows::A::Yes, "CPU micro code  "},
    {rows::K::Epa, "/epa", 0x4002, "4002:0", "EPA", rows::F::None, {rows::D::Epa, "TAVIXEPA.EXE", "TAVIXEPA.BIN"}, rows::A::Yes, "EPA pattern     "},
    {rows::K::Acpi, "/acpi", 0x4003, "4003:0", "ACPI", rows::F::None, {rows::D::Compressed, "ACPITBL.BIN", nullptr}, rows::A::Yes, "ACPI table      "},
    {rows::K::Acpitbl, "/acpitbl", 0x4003, "4003:0", "ACPI", rows::F::None, {rows::D::AcpiTable, "ACPITBL.EXE", "ACPITBL.BIN"}, rows::A::Yes, "ACPI table      "},
    {rows::K::Vsa, "/vsa", 0x4004, "4004:0", "VSA", rows::F::None, {rows::D::Unchanged, DEFAULT_VSA_PATH, nullptr}, rows::A::No, "VSA driver      "},
    {rows::K::Pci, "/pci", 0x4086, "4086:0", "PCI", rows::F::Pci, rows::NO_DEFAULT, rows::A::No, nullptr},
    {rows::K::Hpm, "/hpm", 0x4005, "4005:0", "HPM", rows::F::None, {rows::D::CompressedWhenPresent, "SMI.BIN", nullptr}, rows::A::Yes, "HPM ROM         "},
    {rows::K::Hpc, "/hpc", 0x4006, "4006:0", "HPC", rows::F::None, {rows::D::Executable, "HPM.EXE", "HPM.BIN"}, rows::A::Yes, "HPC ROM         "},
    {rows::K::Vrs, "/vrs", 0x4007, "4007:0", "VRS", rows::F::None, rows::NO_DEFAULT, rows::A::No, "VRS ROM         "},
    {rows::K::Isa, "/isa", 0x40A0, "40A0:0", "ISA", rows::F::Isa, rows::NO_DEFAULT, rows::A::No, nullptr},
    {rows::K::Fnt0, "/fnt0", 0x4008, "4008:0", "FNT0", rows::F::None, rows::NO_DEFAULT, rows::A::No, "FNT0 ROM        "},
    {rows::K::Fnt1, "/fnt1", 0x4009, "4009:0", "FNT1", rows::F::None, rows::NO_DEFAULT, rows::A::No, "FNT1 ROM        "},
    {rows::K::Fnt2, "/fnt2", 0x400A, "400a:0", "FNT2", rows::F::None, rows::NO_DEFAULT, rows::A::No, "FNT2 ROM        "},
    {rows::K::Fnt3, "/fnt3", 0x400B, "400b:0", "FNT3", rows::F::None, rows::NO_DEFAULT, rows::A::No, "FNT3 ROM        "},
    {rows::K::Fnt4, "/fnt4", 0x400C, "400c:0", "FNT4", rows::F::None, rows::NO_DEFAULT, rows::A::No, "FNT4 ROM        "},
    {rows::K::Fnt5, "/fnt5", 0x400D, "400d:0", "FNT5", rows::F::None, rows::NO_DEFAULT, rows::A::No, "FNT5 ROM        "},
    {rows::K::Ygroup, "/ygroup", 0x400E, "400e:0", "YGROUP", rows::F::None, rows::NO_DEFAULT, rows::A::No, "YGROUP ROM      "},
    {rows::K::Mib, "/mib", 0x400F, "400f:0", "MIB", rows::F::None, rows::NO_DEFAULT, rows::A::No, "MIB ROM         "},
    {rows::K::Epa1, "/epa1", 0x4010, "4010:0", "EPA1", rows::F::None, rows::NO_DEFAULT, rows::A::No, "EPA1 ROM        "},
    {rows::K::Logo1, "/logo1", 0x4011, "4011:0", "LOGO1", rows::F::None, rows::NO_DEFAULT, rows::A::No, "LOGO1 ROM       "},
    {rows::K::Oem0, "/oem0", 0x4012, "4012:0", "OEM0", rows::F::None, rows::NO_DEFAULT, rows::A::No, "OEM0 CODE       "},
    {rows::K::Oem1, "/oem1", 0x4013, "4013:0", "OEM1", rows::F::None, rows::NO_DEFAULT, rows::A::No, "OEM1 CODE       "},
    {rows::K::Oem2, "/oem2", 0x4014, "4014:0", "OEM2", rows::F::None, rows::NO_DEFAULT, rows::A::No, "OEM2 CODE       "},
    {rows::K::Oem3, "/oem3", 0x4015, "4015:0", "OEM3", rows::F::None, rows::NO_DEFAULT, rows::A::No, "OEM3 CODE       "},
    {rows::K::Oem4, "/oem4", 0x4016, "4016:0", "OEM4", rows::F::None, rows::NO_DEFAULT, rows::A::No, "OEM4 CODE       "},
    {rows::K::Oem5, "/oem5", 0x4017, "4017:0", "OEM5", rows::F::None, rows::NO_DEFAULT, rows::A::No, "OEM5 CODE       "},
    {rows::K::Oem6, "/oem6", 0x4018, "4018:0", "OEM6", rows::F::None, rows::NO_DEFAULT, rows::A::No, "OEM6 CODE       "},
    {rows::K::Oem7, "/oem7", 0x4019, "4019:0", "OEM7", rows::F::None, rows::NO_DEFAULT, rows::A::No, "OEM7 CODE       "},
    {rows::K::Xgroup, "/xgroup", 0x407F, "407F:0", "XGROUP", rows::F::None, rows::NO_DEFAULT, rows::A::No, "XGROUP CODE     "},
    {rows::K::Btvga, "/btvga", 0xFFFF, nullptr, "", rows::F::None, rows::NO_DEFAULT, rows::A::OnlyWithoutImageName, nullptr},
    {rows::K::Epa2, "/epa2", 0x401A, "401a:0", "EPA2", rows::F::None, rows::NO_DEFAULT, rows::A::No, "EPA2 ROM        "},
    {rows::K::Epa3, "/epa3", 0x401B, "401b:0", "EPA3", rows::F::None, rows::NO_DEFAULT, rows::A::No, "EPA3 ROM        "},
    {rows::K::Epa4, "/epa4", 0x401C, "401c:0", "EPA4", rows::F::None, rows::NO_DEFAULT, rows::A::No, "EPA4 ROM        "},
    {rows::K::Epa5, "/epa5", 0x401D, "401d:0", "EPA5", rows::F::None, rows::NO_DEFAULT, rows::A::No, "EPA5 ROM        "},
    {rows::K::Epa6, "/epa6", 0x401E, "401e:0", "EPA6", rows::F::None, rows::NO_DEFAULT, rows::A::No, "EPA6 ROM        "},
    {rows::K::Epa7, "/epa7", 0x401F, "401f:0", "EPA7", rows::F::None, rows::NO_DEFAULT, rows::A::No, "EPA7 ROM        "},
    {rows::K::Logo2, "/logo2", 0x4020, "4020:0", "Logo2", rows::F::None, rows::NO_DEFAULT, rows::A::No, "LOGO2 ROM       "},
    {rows::K::Logo3, "/logo3", 0x4021, "4021:0", "Logo3", rows::F::None, rows::NO_DEFAULT, rows::A::No, "LOGO3 ROM       "},
    {rows::K::Logo4, "/logo4", 0x4022, "4022:0", "Logo4", rows::F::None, rows::NO_DEFAULT, rows::A::No, "LOGO4 ROM       "},
    {rows::K::Logo5, "/logo5", 0x4023, "4023:0", "Logo5", rows::F::None, rows::NO_DEFAULT, rows::A::No, "LOGO5 ROM       "},
    {rows::K::Logo6, "/logo6", 0x4024, "4024:0", "Logo6", rows::F::None, rows::NO_DEFAULT, rows::A::No, "LOGO6 ROM       "},
    {rows::K::Logo7, "/logo7", 0x4025, "4025:0", "Logo7", rows::F::None, rows::NO_DEFAULT, rows::A::No, "LOGO7 ROM       "},
    {rows::K::Tvxflash, "/tvxflash", 0x4026, "4026:0", "Flash ROM", rows::F::None, rows::NO_DEFAULT, rows::A::No, "Flash ROM       "},
    {rows::K::Nnoprom, "/nnoprom", 0x4027, "4027:0", "NNOPROM", rows::F::None, rows::NO_DEFAULT, rows::A::No, "NNOPROM         "},
    {rows::K::Ros, "/ros", 0x4028, "4028:0", "ROS", rows::F::None, rows::NO_DEFAULT, rows::A::No, "ROS ROM         "},
    // clang-format on
}};

constexpr bool rowsStandInKindOrder() {
  for (size_t i = 0; i < optionTable.size(); ++i) {
    if (static_cast<size_t>(optionTable[i].kind) != i) return false;
  }
  return true;
}
static_assert(rowsStandInKindOrder(), "optionTable must list the kinds in OptionKind order");
static_assert(optionTable.size() == OPTION_KIND_COUNT + 1);

// Type codes the listing names that no option adds.
struct ListedTypeCode {
  uint16_t typeCode;
  const char* listingName;
};
inline constexpr ListedTypeCode unlistedTypeCodes[] = {{0x4100, "XGROUP CODE     "}};

// The kind of an argument: the row whose text equals it ignoring case, or OptionKind::None.
OptionKind lookupOption(std::string_view text);

// The row of a kind.
inline constexpr const OptionRow& optionRow(OptionKind kind) {
  return optionTable[static_cast<size_t>(kind)];
}

// Whether the option's components occupy numbered slots (VGA, PCI and ISA ROMs).
inline constexpr bool isSlotRom(OptionKind kind) {
  return optionRow(kind).family != SlotFamily::None;
}

// The listing's 16-character name of a type code with a name of its own ("LOGO BitMap     ",
// ...), or null.
const char* listingNameOf(uint16_t typeCode);

// ASCII comparison ignoring letter case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace torva::image
