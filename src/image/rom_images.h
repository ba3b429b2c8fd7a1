// The images of one option ROM: a ROM may hold several one after the other (a legacy image and
// an EFI driver, say), each beginning with 0x55 0xAA and naming its device, class and code type
// in its PCI data structure ("PCIR"), whose image length leads to the next image until the one
// whose indicator marks it last.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torva::image {

// Code types of the PCI data structure.
inline constexpr uint8_t CODE_TYPE_PC_AT = 0x00;
inline constexpr uint8_t CODE_TYPE_OPEN_FIRMWARE = 0x01;
inline constexpr uint8_t CODE_TYPE_PA_RISC = 0x02;
inline constexpr uint8_t CODE_TYPE_EFI = 0x03;

// What an EFI image's own header says, after its 0x55 0xAA.
struct EfiImageHeader {
  uint16_t subsystem = 0;    // 10 boot-services driver, 11 runtime driver, ...
  uint16_t machineType = 0;  // 0x14C IA-32, 0x8664 x64, 0xAA64 AArch64, ...
  uint16_t compression = 0;  // 0 none, 1 compressed
};

struct RomImage {
  uint32_t offset = 0;    // in the ROM
  uint32_t sizeByte = 0;  // the image's byte 2 times 512
  // From the PCI data structure; none for an image without one (an ISA ROM).
  bool hasPciData = false;
  uint32_t pciDataOffset = 0;  // in the ROM
  uint16_t vendorId = 0;
  uint16_t deviceId = 0;
  uint32_t classCode = 0;  // base class, subclass, programming interface: 0x030000 for VGA
  uint8_t revision = 0;
  uint32_t imageLength = 0;  // the structure's image length times 512
  uint16_t codeRevision = 0;
  uint8_t codeType = CODE_TYPE_PC_AT;
  bool last = true;  // bit 7 of the indicator
  std::optional<EfiImageHeader> efi;
};

// The images of `rom` from its start: at most a handful, each checked against the bytes there.
// The walk ends at an image without 0x55 0xAA or PCI data structure, at the last image, at an
// image length of 0 or one that leaves the ROM, and after a fixed number of images (a hostile
// ROM cannot make the walk long). Empty when `rom` does not begin with 0x55 0xAA.
std::vector<RomImage> romImages(std::span<const uint8_t> rom);

// "x86 PC-AT", "Open Firmware", "PA-RISC", "EFI", or "type 0x%02X".
std::string codeTypeName(uint8_t codeType);

// "x64", "IA-32", "AArch64", ... for an EFI image's machine type; "0x%04X" for one not known.
std::string efiMachineName(uint16_t machineType);

}  // namespace torva::image
