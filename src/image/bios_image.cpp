#include "image/bios_image.h"

namespace torva::image {

size_t BiosImage::readAt(uint32_t offset, void* buffer, size_t n) {
  if (n == 0 || offset >= imageSize || !file.seek(offset)) return 0;
  size_t available = imageSize - offset;
  return file.read(buffer, n < available ? n : available);
}

bool BiosImage::writeAt(uint32_t offset, const void* buffer, size_t n) {
  if (n == 0) return true;
  if (offset > imageSize || n > imageSize - offset || !file.seek(offset)) {
    writeFailed = true;
    return false;
  }
  imageWritten = true;
  if (file.write(buffer, n) == n) return true;
  writeFailed = true;
  return false;
}

uint8_t BiosImage::byteAt(uint32_t offset) {
  uint8_t value = 0;
  readAt(offset, &value, 1);
  return value;
}

uint16_t BiosImage::wordAt(uint32_t offset) {
  uint8_t bytes[2] = {0, 0};
  readAt(offset, bytes, 2);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t BiosImage::dwordAt(uint32_t offset) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  readAt(offset, bytes, 4);
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace torva::image
