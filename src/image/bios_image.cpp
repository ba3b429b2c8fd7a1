#include "image/bios_image.h"

#include <algorithm>

#include "image/little_endian.h"

namespace torva::image {
namespace {

constexpr uint64_t COPY_PIECE = 0x10000;

}  // namespace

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

std::optional<uint64_t> BiosImage::copyToFile(uint64_t from, uint64_t length,
                                              const std::string& path) {
  std::optional<platform::File> out = platform::File::open(path, platform::OpenMode::Create);
  if (!out) return std::nullopt;
  // Offsets are 32-bit and lengths at most 33-bit, so the sum cannot wrap.
  const uint64_t end = std::min<uint64_t>(from + length, imageSize);
  std::vector<uint8_t> buffer(COPY_PIECE);
  uint64_t at = from;
  while (at < end) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(COPY_PIECE, end - at));
    if (readAt(static_cast<uint32_t>(at), buffer.data(), n) != n) return std::nullopt;
    if (out->write(buffer.data(), n) != n) return std::nullopt;
    at += n;
  }
  if (!out->close()) return std::nullopt;
  return at > from ? at - from : 0;
}

uint8_t BiosImage::byteAt(uint32_t offset) {
  uint8_t value = 0;
  readAt(offset, &value, 1);
  return value;
}

uint16_t BiosImage::wordAt(uint32_t offset) {
  uint8_t bytes[2] = {0, 0};
  readAt(offset, bytes, 2);
  return littleEndian16(bytes);
}

uint32_t BiosImage::dwordAt(uint32_t offset) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  readAt(offset, bytes, 4);
  return littleEndian32(bytes);
}

}  // namespace torva::image
