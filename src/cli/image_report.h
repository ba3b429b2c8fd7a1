// What --list shows and --verify checks, gathered from an image view: the components with their
// kinds and slots, the space figures, the checksum bytes, the microcode records and the
// boot-block VGA ROM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/microcode_records.h"
#include "chain/space_report.h"
#include "cli/image_view.h"

namespace torva::cli {

struct ComponentEntry {
  size_t index = 0;  // 0 for the system BIOS, then the chain order: the listing's "No."
  MemberView member;
  std::string kind;          // the selector word: "system", "vga", "pci", "isa", "logo", ...
  std::optional<char> slot;  // the slot letter of a VGA, PCI or ISA ROM
  std::string listingName;   // the listing's kind name without its padding
  uint32_t space = 0;        // the space the listing shows for it
};

struct ChecksumState {
  uint32_t page = 0;
  uint32_t firstByte = 0;  // offset of the first checksum byte; the second follows it
  uint8_t stored = 0;
  uint8_t storedSecond = 0;
  uint8_t computed = 0;  // the 8-bit sum of the compressed area up to the first checksum byte
};

// One processor microcode update record, from a microcode component or the boot block's area.
struct MicrocodeEntry {
  chain::MicrocodeSource source = chain::MicrocodeSource::Component;
  size_t component = 0;  // index of the microcode component, for records taken from one
  uint32_t offset = 0;   // in the decoded component, or in the image for the boot-block area
  chain::MicrocodeRecord record;
  bool shown = false;  // the listing shows it
};

// Records whose sizes are impossible end their table: where, and the listing's warning.
struct MicrocodeEnding {
  chain::MicrocodeSource source = chain::MicrocodeSource::Component;
  size_t component = 0;
  uint32_t offset = 0;
  std::string warning;
};

struct BootBlockVga {
  uint32_t offset = 0;    // start of the room in the image
  uint32_t roomSize = 0;  // bytes up to the boot block
  bool present = false;   // the room begins with 0x55 0xAA
  uint32_t romSize = 0;   // the ROM's size byte times 512
};

struct ImageReport {
  const ImageView* view = nullptr;
  std::vector<ComponentEntry> components;  // the system BIOS first
  chain::SpaceFigures space;
  std::optional<ChecksumState> checksum;
  std::vector<MicrocodeEntry> microcode;  // every record found, shown or not
  std::vector<MicrocodeEnding> microcodeEndings;
  std::optional<BootBlockVga> bootVga;
  // Microcode components that could not be decoded: index and reason.
  std::vector<std::pair<size_t, std::string>> undecodedMicrocode;
};

inline constexpr uint16_t MICROCODE_TYPE = 0x4001;

ImageReport buildReport(const ImageView& view);

// The components of the listing (the system BIOS first) with their kinds, slots and space.
std::vector<ComponentEntry> componentEntries(const ImageView& view);

// "#2 vga:1 vga.rom": how problems and messages name a component.
std::string componentLabel(const ComponentEntry& entry);

// The selector word of a component's kind: "system" for the system BIOS; "vga", "pci" and "isa"
// for option-ROM slots; the option name of every other kind ("logo", "cpucode", "oem0", ...);
// "other" for type codes no option names.
std::string kindWord(uint16_t typeCode, bool systemBios);

// "2001-06-14" for the date word 0x06142001.
std::string microcodeDate(uint32_t date);

}  // namespace torva::cli
