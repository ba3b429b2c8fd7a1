// Checks of the data an add stores, before it is added: option ROMs (signature, size byte against
// the data, 8-bit sum, PCI data structure), CPU microcode (each update's header, total size and
// checksum) and bitmaps. Each finding is a value; the front ends decide how to show it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/option_table.h"

namespace torva::adding {

enum class FindingLevel {
  Refusal,  // the add cannot go on: the data is not what the kind stores (the legacy line
            // rejects the same data)
  Warning,  // the add goes on, but the data is likely not what was meant
};

enum class InputCheck {
  Signature,          // an option ROM's 0x55 0xAA
  SizeByte,           // an option ROM's size byte against the data
  ByteSum,            // an option ROM's 8-bit sum over its declared length
  PciData,            // a VGA or PCI ROM's PCI data structure
  MicrocodeHeader,    // a microcode update's header
  MicrocodeSize,      // a microcode update's total size against the data
  MicrocodeChecksum,  // a microcode update's 32-bit word sum
  Bitmap,             // a bitmap's header, or a bitmap where none belongs
};

struct Finding {
  FindingLevel level = FindingLevel::Warning;
  InputCheck check = InputCheck::Signature;
  uint64_t offset = 0;  // where in the checked data
  std::string what;     // one sentence without the file's name: "no 55 AA signature at offset 0"
};

// An option ROM of the family's kind (VGA and PCI ROMs also have a PCI data structure).
std::vector<Finding> checkOptionRom(std::span<const uint8_t> rom, image::SlotFamily family);

// CPU microcode: one or more update records, each as long as its header says.
std::vector<Finding> checkMicrocode(std::span<const uint8_t> data);

// A bitmap ("BM") that an add converts into the logo format: one the conversion cannot take.
std::vector<Finding> checkBitmap(std::span<const uint8_t> bitmap);

// The checks for an add of `kind` whose stored data is `data` (a member file's decoded data, an
// executable's load module, or the file itself): option ROMs of the vga, pci (ncr, aha) and isa
// kinds and the boot-block VGA ROM, microcode for cpucode, bitmaps for the kinds that convert
// them. Kinds without checks give no finding.
std::vector<Finding> checkAddition(image::OptionKind kind, std::span<const uint8_t> data);

// True when one of `findings` refuses the add.
bool refuses(const std::vector<Finding>& findings);

}  // namespace torva::adding
