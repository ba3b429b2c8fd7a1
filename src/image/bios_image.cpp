/*
 * Bounds-checked access to the image bytes in memory. Reads past the end are clipped or give
 * zeros, whereas a write that does not fit is refused whole and sets writeFailed, which later
 * blocks the commit. Accepted writes set imageWritten and go through ImageBytes::writable, which
 * first separates this copy from any that share its bytes.
 */
#include "image/bios_image.h"

#include <algorithm>
#include <cstring>

#include "image/little_endian.h"
#include "platform/console.h"

namespace torva::image {
namespace {

bool inside(const BiosImage& image, uint64_t offset, uint64_t n) {
  // Subtracts rather than adds, so a huge n cannot wrap around. With imageSize 0x20000 and offset
  // 0x1FFFE, 2 bytes fit and 3 do not.
  return offset <= image.imageSize && n <= image.imageSize - offset;
}

}  // namespace

std::string BiosImage::shownImageName() const {
  return shownName.empty() ? platform::printableText(imageName) : shownName;
}

void BiosImage::assign(ImageBytes content) {
  bytes = std::move(content);
  imageSize = static_cast<uint32_t>(bytes.size());
}

std::span<const uint8_t> BiosImage::view(uint64_t offset, uint64_t n) const {
  if (offset >= imageSize) return {};
  const uint64_t available = imageSize - offset;
  return {bytes.data() + offset, static_cast<size_t>(std::min(n, available))};
}

size_t BiosImage::readAt(uint32_t offset, void* buffer, size_t n) const {
  const std::span<const uint8_t> part = view(offset, n);
  if (!part.empty()) std::memcpy(buffer, part.data(), part.size());
  return part.size();
}

bool BiosImage::writeAt(uint32_t offset, const void* buffer, size_t n) {
  // An empty write succeeds at any offset, even past the end, and leaves both flags as they were.
  if (n == 0) return true;
  if (!inside(*this, offset, n)) {
    writeFailed = true;
    return false;
  }
  imageWritten = true;
  // writable() may switch to new storage, so a pointer or span taken earlier can still show the
  // old bytes.
  std::memcpy(bytes.writable() + offset, buffer, n);
  return true;
}

bool BiosImage::fillAt(uint32_t offset, size_t n, uint8_t value) {
  if (n == 0) return true;
  if (!inside(*this, offset, n)) {
    writeFailed = true;
    return false;
  }
  imageWritten = true;
  std::memset(bytes.writable() + offset, value, n);
  return true;
}

bool BiosImage::moveWithin(uint32_t from, uint32_t to, size_t n) {
  if (n == 0) return true;
  // Both ranges are checked before anything moves, so a refused move leaves the image untouched.
  if (!inside(*this, from, n) || !inside(*this, to, n)) {
    writeFailed = true;
    return false;
  }
  imageWritten = true;
  uint8_t* own = bytes.writable();
  std::memmove(own + to, own + from, n);
  return true;
}

uint8_t BiosImage::byteAt(uint32_t offset) const { return offset < imageSize ? bytes[offset] : 0; }

uint16_t BiosImage::wordAt(uint32_t offset) const {
  // Zeroed first because readAt may fill only part of it: a word read at the last byte, 0x12,
  // gives 0x0012.
  uint8_t field[2] = {0, 0};
  readAt(offset, field, 2);
  return littleEndian16(field);
}

uint32_t BiosImage::dwordAt(uint32_t offset) const {
  uint8_t field[4] = {0, 0, 0, 0};
  readAt(offset, field, 4);
  return littleEndian32(field);
}

}  // namespace torva::image
