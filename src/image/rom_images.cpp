/*
 * Walks the images of an option ROM and gives names to the code and machine types found in them.
 * Each step checks the signature, follows the image's pointer to its PCI data structure, copies
 * the fields out and moves on by the image length stated there. Offsets read from the ROM are
 * checked against its size before the structure is read.
 */
#include "image/rom_images.h"

#include <cstdio>
#include <cstring>

#include "image/little_endian.h"
#include "image/option_rom.h"

namespace torva::image {
namespace {

// Fields of the PCI data structure, from its "PCIR"; the vendor and device as the option-ROM
// header's description places them.
constexpr size_t PCIR_VENDOR = PCI_ID_OFFSET;
constexpr size_t PCIR_DEVICE = PCI_ID_OFFSET + 2;
constexpr size_t PCIR_REVISION = 0x0C;
constexpr size_t PCIR_CLASS = 0x0D;
constexpr size_t PCIR_IMAGE_LENGTH = 0x10;
constexpr size_t PCIR_CODE_REVISION = 0x12;
constexpr size_t PCIR_CODE_TYPE = 0x14;
constexpr size_t PCIR_INDICATOR = 0x15;
constexpr size_t PCIR_SIZE = 0x18;
constexpr uint8_t LAST_IMAGE = 0x80;
// The EFI image header: its signature and the words after it.
constexpr size_t EFI_SIGNATURE = 4;
constexpr uint32_t EFI_SIGNATURE_VALUE = 0x0EF1;
constexpr size_t EFI_SUBSYSTEM = 8;
constexpr size_t EFI_MACHINE = 0x0A;
constexpr size_t EFI_COMPRESSION = 0x0C;
// More images than any device carries: the walk's bound.
constexpr size_t MAX_IMAGES = 16;

}  // namespace

std::vector<RomImage> romImages(std::span<const uint8_t> rom) {
  std::vector<RomImage> images;
  size_t at = 0;
  // The bound covers the two-byte pointer to the PCI data, which is read before anything else is
  // known about the image.
  while (images.size() < MAX_IMAGES && at + PCI_POINTER_OFFSET + 2 <= rom.size()) {
    const uint8_t* image = rom.data() + at;
    if (!hasRomSignature(rom.subspan(at))) break;
    RomImage found;
    found.offset = static_cast<uint32_t>(at);
    found.sizeByte = declaredRomSize(rom.subspan(at));
    // The pointer counts from the start of this image, not of the ROM, hence the added `at`.
    const size_t pcir = at + littleEndian16(image + PCI_POINTER_OFFSET);
    // The size test must come first: it keeps the signature comparison and the field reads below
    // inside the ROM.
    if (pcir + PCIR_SIZE > rom.size() || std::memcmp(rom.data() + pcir, "PCIR", 4) != 0) {
      // An image without PCI data (an ISA ROM) is one image and the end of the walk.
      images.push_back(found);
      break;
    }
    const uint8_t* data = rom.data() + pcir;
    found.hasPciData = true;
    found.pciDataOffset = static_cast<uint32_t>(pcir);
    found.vendorId = littleEndian16(data + PCIR_VENDOR);
    found.deviceId = littleEndian16(data + PCIR_DEVICE);
    found.revision = data[PCIR_REVISION];
    // The three bytes lie lowest first, interface, subclass, base class: 00 00 03 becomes
    // 0x030000.
    found.classCode = uint32_t{data[PCIR_CLASS + 2]} << 16 | uint32_t{data[PCIR_CLASS + 1]} << 8 |
                      data[PCIR_CLASS];
    found.imageLength =
        static_cast<uint32_t>(littleEndian16(data + PCIR_IMAGE_LENGTH) * ROM_BLOCK_SIZE);
    found.codeRevision = littleEndian16(data + PCIR_CODE_REVISION);
    found.codeType = data[PCIR_CODE_TYPE];
    found.last = (data[PCIR_INDICATOR] & LAST_IMAGE) != 0;
    // An image with the EFI code type but without the EFI signature is still listed, with `efi`
    // left empty.
    if (found.codeType == CODE_TYPE_EFI &&
        littleEndian32(image + EFI_SIGNATURE) == EFI_SIGNATURE_VALUE) {
      found.efi =
          EfiImageHeader{littleEndian16(image + EFI_SUBSYSTEM), littleEndian16(image + EFI_MACHINE),
                         littleEndian16(image + EFI_COMPRESSION)};
    }
    images.push_back(found);
    // A length of 0 would lead back to the same image. A length that runs past the ROM ends the
    // walk at the loop's test, after the image itself has been listed.
    if (found.last || found.imageLength == 0) break;
    at += found.imageLength;
  }
  return images;
}

std::string codeTypeName(uint8_t codeType) {
  switch (codeType) {
    case CODE_TYPE_PC_AT:
      return "x86 PC-AT";
    case CODE_TYPE_OPEN_FIRMWARE:
      return "Open Firmware";
    case CODE_TYPE_PA_RISC:
      return "PA-RISC";
    case CODE_TYPE_EFI:
      return "EFI";
    default:
      break;
  }
  // Unknown types keep their number in the text, so they can still be told apart.
  char text[16];
  std::snprintf(text, sizeof text, "type 0x%02X", codeType);
  return text;
}

std::string efiMachineName(uint16_t machineType) {
  switch (machineType) {
    case 0x014C:
      return "IA-32";
    case 0x0200:
      return "Itanium";
    case 0x0EBC:
      return "EBC";
    case 0x8664:
      return "x64";
    case 0x01C2:
      return "ARM";
    case 0xAA64:
      return "AArch64";
    case 0x5064:
      return "RISC-V 64";
    default:
      break;
  }
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", machineType);
  return text;
}

}  // namespace torva::image
