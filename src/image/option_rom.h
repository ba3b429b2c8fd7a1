// The identity of a VGA or PCI option ROM: the vendor and device of its PCI data structure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace torva::image {

// The option-ROM header: the signature 0x55 0xAA and the size byte, which counts 512-byte blocks;
// a ROM's bytes over that size sum to 0 modulo 256.
inline constexpr uint8_t ROM_SIGNATURE[2] = {0x55, 0xAA};
inline constexpr size_t ROM_HEADER_LENGTH = 3;
inline constexpr uint32_t ROM_BLOCK_SIZE = 512;

// Whether `bytes` begin with the signature.
bool hasRomSignature(std::span<const uint8_t> bytes);
// Whether `bytes` begin with the signature and hold the size byte.
inline bool hasRomHeader(std::span<const uint8_t> bytes) {
  return bytes.size() >= ROM_HEADER_LENGTH && hasRomSignature(bytes);
}
// The size the size byte declares (the header must be there).
inline uint32_t declaredRomSize(std::span<const uint8_t> rom) {
  return uint32_t{rom[2]} * ROM_BLOCK_SIZE;
}
// The 8-bit sum of the first `length` bytes of `rom` (as many as it holds).
uint8_t romSum(std::span<const uint8_t> rom, size_t length);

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
