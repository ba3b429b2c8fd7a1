#include "image/checksum.h"

#include <cstring>

namespace torva::image {

uint8_t sumBytes(std::span<const uint8_t> bytes, uint8_t initial) {
  // Only the total modulo 256 counts, and adding modulo 256 does not care in which order or in
  // which lane a byte is added: 64 byte-wide lanes, each wrapping on its own, which the compiler
  // turns into vector additions; the lanes are added up at the end.
  constexpr size_t LANES = 64;
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  uint8_t lanes[LANES] = {};
  for (; n >= LANES; n -= LANES, p += LANES) {
    for (size_t i = 0; i < LANES; ++i) lanes[i] = static_cast<uint8_t>(lanes[i] + p[i]);
  }
  uint32_t total = initial;
  for (uint8_t lane : lanes) total += lane;
  while (n-- > 0) total += *p++;
  return static_cast<uint8_t>(total);
}

std::optional<ChecksumBytes> checksumBytes(const BiosImage& image) {
  if (!image.checksumPageKnown) return std::nullopt;
  ChecksumBytes bytes;
  bytes.firstByte = image.checksumPage + CHECKSUM_BYTE_IN_PAGE;
  bytes.stored = image.byteAt(bytes.firstByte);
  bytes.storedSecond = image.byteAt(bytes.firstByte + 1);
  if (bytes.firstByte > image.areaStart) {
    bytes.computed = sumBytes(image.view(image.areaStart, bytes.firstByte - image.areaStart));
  }
  return bytes;
}

}  // namespace torva::image
