/*
 * Checks an option ROM's signature, sums its bytes and reads its PCI vendor and device bytes,
 * keeping each read inside the span given.
 */
#include "image/option_rom.h"

#include <algorithm>

#include "image/checksum.h"
#include "image/little_endian.h"

namespace torva::image {

bool hasRomSignature(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == ROM_SIGNATURE[0] && bytes[1] == ROM_SIGNATURE[1];
}

uint8_t romSum(std::span<const uint8_t> rom, size_t length) {
  return sumBytes(rom.first(std::min(length, rom.size())));
}

std::optional<PciIdentity> pciIdentity(std::span<const uint8_t> rom) {
  if (rom.size() < PCI_POINTER_OFFSET + 2) return std::nullopt;
  const size_t structure = littleEndian16(rom.data() + PCI_POINTER_OFFSET);
  // The pointer is at most 0xFFFF, so this sum cannot wrap; a pointer of 0x40 needs a ROM of at
  // least 0x48 bytes.
  if (structure + PCI_ID_OFFSET + PCI_ID_LENGTH > rom.size()) return std::nullopt;
  PciIdentity identity{};
  std::copy_n(rom.begin() + static_cast<std::ptrdiff_t>(structure + PCI_ID_OFFSET), PCI_ID_LENGTH,
              identity.begin());
  return identity;
}

}  // namespace torva::image
