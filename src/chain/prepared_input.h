// What input preparation hands to placement, appending and the boot-block VGA add.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/option_rom.h"
#include "platform/file.h"

namespace torva::chain {

inline constexpr uint32_t ROM_HEAD_CAPACITY = 0x8000;

struct PreparedInput {
  // The file whose bytes become the component: the member archive, the named member file, or the
  // /ros or /btvga file itself.
  std::optional<platform::File> input;
  // A named file that is a member the image can hold: its bytes (member and end byte), with the
  // option's type code and load address in its header, take the place of `input`.
  bool isMember = false;
  std::vector<uint8_t> member;
  // VGA, PCI and ISA only: the first bytes of the option ROM.
  std::vector<uint8_t> romHead;  // romHeadLength == romHead.size(), at most ROM_HEAD_CAPACITY
  uint16_t pciDataOffset = 0;
  // VGA and PCI only: the vendor and device of the ROM's PCI data structure, wherever it lies in
  // the ROM (also beyond romHead); none when the pointer leads past the end of the ROM.
  std::optional<image::PciIdentity> pciIdentity;
  // /btvga only: byte 2 of the ROM times 512.
  uint32_t romSize = 0;
};

enum class Preparation { Prepared, Missing, Rejected, Stopped };

}  // namespace torva::chain
