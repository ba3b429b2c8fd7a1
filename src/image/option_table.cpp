#include "image/option_table.h"

namespace torva::image {

const std::array<OptionRow, OPTION_KIND_COUNT + 1> optionTable = {{
    {"", 0, nullptr, ""},
    {"/vga", 0x4080, "4080:0", "VGA"},
    {"/ncr", 0x4086, "4086:0", ""},   // handled as /pci
    {"/aha", 0x4086, "4086:0", ""},   // handled as /pci
    {"/other", 0, nullptr, "Other"},  // type code and load address from the operand
    {"/logo", 0x4000, "4000:0", "Logo"},
    {"", 0, nullptr, ""},  // no option has kind 6
    {"/d", 0xFFFF, nullptr, "D"},
    {"/cpucode", 0x4001, "4001:0", "CPUCODE"},
    {"/epa", 0x4002, "4002:0", "EPA"},
    {"/acpi", 0x4003, "4003:0", "ACPI"},
    {"/acpitbl", 0x4003, "4003:0", "ACPI"},
    {"/vsa", 0x4004, "4004:0", "VSA"},
    {"/pci", 0x4086, "4086:0", "PCI"},
    {"/hpm", 0x4005, "4005:0", "HPM"},
    {"/hpc", 0x4006, "4006:0", "HPC"},
    {"/vrs", 0x4007, "4007:0", "VRS"},
    {"/isa", 0x40A0, "40A0:0", "ISA"},
    {"/fnt0", 0x4008, "4008:0", "FNT0"},
    {"/fnt1", 0x4009, "4009:0", "FNT1"},
    {"/fnt2", 0x400A, "400a:0", "FNT2"},
    {"/fnt3", 0x400B, "400b:0", "FNT3"},
    {"/fnt4", 0x400C, "400c:0", "FNT4"},
    {"/fnt5", 0x400D, "400d:0", "FNT5"},
    {"/ygroup", 0x400E, "400e:0", "YGROUP"},
    {"/mib", 0x400F, "400f:0", "MIB"},
    {"/epa1", 0x4010, "4010:0", "EPA1"},
    {"/logo1", 0x4011, "4011:0", "LOGO1"},
    {"/oem0", 0x4012, "4012:0", "OEM0"},
    {"/oem1", 0x4013, "4013:0", "OEM1"},
    {"/oem2", 0x4014, "4014:0", "OEM2"},
    {"/oem3", 0x4015, "4015:0", "OEM3"},
    {"/oem4", 0x4016, "4016:0", "OEM4"},
    {"/oem5", 0x4017, "4017:0", "OEM5"},
    {"/oem6", 0x4018, "4018:0", "OEM6"},
    {"/oem7", 0x4019, "4019:0", "OEM7"},
    {"/xgroup", 0x407F, "407F:0", "XGROUP"},
    {"/btvga", 0xFFFF, nullptr, ""},
    {"/epa2", 0x401A, "401a:0", "EPA2"},
    {"/epa3", 0x401B, "401b:0", "EPA3"},
    {"/epa4", 0x401C, "401c:0", "EPA4"},
    {"/epa5", 0x401D, "401d:0", "EPA5"},
    {"/epa6", 0x401E, "401e:0", "EPA6"},
    {"/epa7", 0x401F, "401f:0", "EPA7"},
    {"/logo2", 0x4020, "4020:0", "Logo2"},
    {"/logo3", 0x4021, "4021:0", "Logo3"},
    {"/logo4", 0x4022, "4022:0", "Logo4"},
    {"/logo5", 0x4023, "4023:0", "Logo5"},
    {"/logo6", 0x4024, "4024:0", "Logo6"},
    {"/logo7", 0x4025, "4025:0", "Logo7"},
    {"/tvxflash", 0x4026, "4026:0", "Flash ROM"},
    {"/nnoprom", 0x4027, "4027:0", "NNOPROM"},
    {"/ros", 0x4028, "4028:0", "ROS"},
}};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

OptionKind lookupOption(std::string_view text) {
  if (text.empty()) return 0;
  for (OptionKind kind = 1; kind <= OPTION_KIND_COUNT; ++kind) {
    if (equalsIgnoringCase(text, optionTable[static_cast<size_t>(kind)].text)) return kind;
  }
  return 0;
}

const OptionRow& optionRow(OptionKind kind) {
  if (kind < 0 || kind > OPTION_KIND_COUNT) return optionTable[0];
  return optionTable[static_cast<size_t>(kind)];
}

}  // namespace torva::image
