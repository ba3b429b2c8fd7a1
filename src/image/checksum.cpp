#include "image/checksum.h"

#include <cstring>

namespace torva::image {

uint8_t sumBytes(std::span<const uint8_t> bytes, uint8_t initial) {
  // Eight bytes at a time: the even and the odd bytes of a word go into four 16-bit lanes, which
  // hold 128 words' worth (128 * 2 * 255 < 65536) before they are folded into the total. Only the
  // total modulo 256 counts, so its own overflow does no harm.
  constexpr uint64_t LOW_BYTES = 0x00FF00FF00FF00FFull;
  constexpr size_t WORDS_PER_FOLD = 128;
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  uint32_t total = initial;
  while (n >= 8) {
    const size_t words = n / 8 < WORDS_PER_FOLD ? n / 8 : WORDS_PER_FOLD;
    uint64_t lanes = 0;
    for (size_t i = 0; i < words; ++i) {
      uint64_t word;
      std::memcpy(&word, p + 8 * i, 8);
      lanes += (word & LOW_BYTES) + ((word >> 8) & LOW_BYTES);
    }
    lanes = (lanes & 0x0000FFFF0000FFFFull) + ((lanes >> 16) & 0x0000FFFF0000FFFFull);
    total += static_cast<uint32_t>(lanes) + static_cast<uint32_t>(lanes >> 32);
    p += 8 * words;
    n -= 8 * words;
  }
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
