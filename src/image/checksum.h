// The checksum rule of the compressed area: the 8-bit sum that the checksum bytes balance.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "image/bios_image.h"

namespace torva::image {

// Where the first checksum byte lies in the checksum page.
inline constexpr uint32_t CHECKSUM_BYTE_IN_PAGE = 0xFFE;

// `initial` plus every byte of `bytes`, modulo 256.
uint8_t sumBytes(std::span<const uint8_t> bytes, uint8_t initial = 0);

// The checksum bytes of an image and what the first one should be: the 8-bit sum of the
// compressed area up to it. The second byte moves by the same amount as the first, so that the
// sum over both stays.
struct ChecksumBytes {
  uint32_t firstByte = 0;  // absolute offset of the first checksum byte
  uint8_t stored = 0;
  uint8_t storedSecond = 0;
  uint8_t computed = 0;
  uint8_t balancedSecond() const { return static_cast<uint8_t>(storedSecond + computed - stored); }
};

// None when the image has no known checksum page.
std::optional<ChecksumBytes> checksumBytes(const BiosImage& image);

}  // namespace torva::image
