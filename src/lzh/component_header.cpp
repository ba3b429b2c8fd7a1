/*
 * Reads and writes a member header as raw bytes, with its multi-byte fields accessed in
 * little-endian order. Reading checks the header sum before it takes any field, then copies the
 * sizes into the codec and the CRC into the header. Failed reads, a wrong sum and failed writes of
 * the two leading bytes end in codecFatal().
 */
#include "lzh/component_header.h"

#include "lzh/codec_context.h"
#include "lzh/codec_fatal.h"
#include "platform/file.h"

namespace torva::lzh {

uint32_t getLittleEndian(const ComponentHeader& header, size_t index, unsigned width) {
  uint32_t value = 0;
  // Goes from the highest byte down, so bytes 34 12 (hex) give 0x1234; positions past the array
  // count as 0.
  for (unsigned i = width; i-- > 0;) {
    size_t at = index + i;
    uint8_t byte = at < header.headerBytes.size() ? header.headerBytes[at] : 0;
    value = (value << 8) | byte;
  }
  return value;
}

void putLittleEndian(ComponentHeader& header, size_t index, unsigned width, uint32_t value) {
  for (unsigned i = 0; i < width; ++i) {
    size_t at = index + i;
    if (at < header.headerBytes.size()) header.headerBytes[at] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

bool readComponentHeader(CodecContext& codec) {
  ComponentHeader& header = codec.header;
  int length = codec.archive.readByte();
  if (length < 0) codecFatal(CANT_READ);
  // A zero length byte marks the end of the archive, and the previous header is left untouched.
  if (length == 0) return false;
  int checksum = codec.archive.readByte();
  if (checksum < 0) codecFatal(CANT_READ);

  header.headerLength = static_cast<uint8_t>(length);
  header.storedChecksum = static_cast<uint8_t>(checksum);
  // A header too short for its fields reads them as zeros rather than as a previous header's.
  header.headerBytes.fill(0);
  size_t count = readWithCrc(codec, header.headerBytes.data(), header.headerLength, codec.archive);
  if (count != header.headerLength) codecFatal(CANT_READ);
  if (headerChecksum(header.headerBytes.data(), header.headerLength) != header.storedChecksum) {
    codecFatal(HEADER_SUM_ERROR);
  }

  codec.packedSize = getLittleEndian(header, PACKED_SIZE_INDEX, 4);
  codec.originalSize = getLittleEndian(header, ORIGINAL_SIZE_INDEX, 4);
  header.dataCrc =
      header.headerLength >= 5
          ? static_cast<uint16_t>(getLittleEndian(header, crcIndex(header.headerLength), 2))
          : 0;
  // Ends the name with a zero byte. The CRC follows the name, so this can overwrite its first byte
  // and must come after the sum check and the reading of dataCrc.
  size_t nameEnd = NAME_INDEX + header.headerBytes[NAME_LENGTH_INDEX];
  if (nameEnd < header.headerBytes.size()) header.headerBytes[nameEnd] = 0;
  return true;
}

void writeComponentHeader(CodecContext& codec, ComponentHeader& header) {
  const size_t length = header.headerLength;
  // Restores the CRC bytes before the checksum is computed over the header.
  if (length >= 5) putLittleEndian(header, crcIndex(length), 2, header.dataCrc);
  if (!codec.output.writeByte(header.headerLength)) codecFatal(UNABLE_TO_WRITE);
  if (!codec.output.writeByte(headerChecksum(header.headerBytes.data(), length))) {
    codecFatal(UNABLE_TO_WRITE);
  }
  writeWithCrc(codec, header.headerBytes.data(), length, codec.output);
}

}  // namespace torva::lzh
