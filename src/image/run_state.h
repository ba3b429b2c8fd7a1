// The run's state shared by the driver and the actions: options, settings, errors, slot marks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torva::platform {
class Console;
class InputSource;
}  // namespace torva::platform

namespace torva::lzh {
struct CodecContext;
}

namespace torva::image {

struct BiosImage;

// Option kinds used by name outside the table (the table itself is in option_table.h).
namespace kind {
inline constexpr int NONE = 0;
inline constexpr int VGA = 1;
inline constexpr int NCR = 2;
inline constexpr int AHA = 3;
inline constexpr int OTHER = 4;
inline constexpr int LOGO = 5;
inline constexpr int DISPLAY = 7;
inline constexpr int CPUCODE = 8;
inline constexpr int EPA = 9;
inline constexpr int ACPI = 10;
inline constexpr int ACPITBL = 11;
inline constexpr int VSA = 12;
inline constexpr int PCI = 13;
inline constexpr int HPM = 14;
inline constexpr int HPC = 15;
inline constexpr int ISA = 17;
inline constexpr int MIB = 25;
inline constexpr int BTVGA = 37;
inline constexpr int TVXFLASH = 50;
inline constexpr int NNOPROM = 51;
inline constexpr int ROS = 52;

// The kinds whose components are option ROMs in numbered slots.
inline constexpr bool isOptionRom(int optionKind) {
  return optionKind == VGA || optionKind == PCI || optionKind == ISA;
}
}  // namespace kind

inline constexpr size_t SLOT_MARK_COUNT = 50;
inline constexpr const char* DEFAULT_MEMBER_ARCHIVE = "bios.rom";
inline constexpr const char* DEFAULT_LOAD_ADDRESS = "7000:0";

struct RunState {
  // Whole run.
  bool errorMode = false;
  uint32_t errorMask = 0;
  std::string imageName;
  std::vector<std::string> arguments;  // without the program name
  // Index into arguments of the last argument the option itself consumed: the option, or for
  // /other its load address. The operand, if any, follows it.
  size_t argumentIndex = 0;
  std::string memberArchivePath = DEFAULT_MEMBER_ARCHIVE;
  std::string loadAddressText = DEFAULT_LOAD_ADDRESS;
  std::array<bool, SLOT_MARK_COUNT> slotMarks{};

  // Per argument, cleared before each option by resetArgumentState (fields added here must be
  // cleared there too).
  int optionKind = 0;
  int bareKind = 0;
  uint16_t typeCode = 0;
  // The ISA segment read after the /isa file name; when not 0 the driver also steps over that
  // address argument.
  uint16_t isaSegment = 0;
  bool stopRequested = false;

  void resetArgumentState();

  // The operand of the current option, or null when it has none (bareKind != 0); and the
  // argument after the operand (the /isa address).
  const std::string* operand() const;
  const std::string* argumentAfterOperand() const;
};

// Sets the error bit of optionKind (kinds 1 to 32) when /err was given.
void recordError(RunState& run, int optionKind);

// What every action is handed.
struct RunContext {
  RunState& run;
  BiosImage& image;
  lzh::CodecContext& codec;
  platform::Console& console;
  platform::InputSource& input;
};

}  // namespace torva::image
