// The identity of a VGA or PCI option ROM: the vendor and device of its PCI data structure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace torva::image {

// The 16-bit pointer to the PCI data structure, and where the vendor and device sit in it.
inline constexpr size_t PCI_POINTER_OFFSET = 0x18;
inline constexpr size_t PCI_ID_OFFSET = 4;
inline constexpr size_t PCI_ID_LENGTH = 4;
// No identity depends on bytes at or past this offset of a ROM: the pointer is 16 bits wide.
inline constexpr size_t PCI_IDENTITY_REACH = 0xFFFF + PCI_ID_OFFSET + PCI_ID_LENGTH;

using PciIdentity = std::array<uint8_t, PCI_ID_LENGTH>;

// The four vendor and device bytes of the structure that the word at offset 0x18 points to,
// wherever in `rom` it lies; none when the pointer or the bytes lie past the end of `rom`. The
// structure's "PCIR" signature is not required: ROMs without one are still told apart by the
// bytes their pointer designates.
std::optional<PciIdentity> pciIdentity(std::span<const uint8_t> rom);

}  // namespace torva::image
