#include "lzh/bit_reader.h"

#include <algorithm>
#include <cstring>

#include "lzh/codec_context.h"
#include "platform/file.h"

namespace torva::lzh {

void refillInput(CodecContext& codec) {
  BitReader& reader = codec.bits;
  size_t remaining = reader.inputEnd - reader.inputPos;
  std::memmove(reader.input.data(), reader.input.data() + reader.inputPos, remaining);
  reader.inputPos = 0;
  reader.inputEnd = remaining;
  size_t space = reader.input.size() - remaining;
  if (codec.packedSize > 0) {
    size_t want = std::min<size_t>(codec.packedSize, space);
    size_t got = codec.archive.read(reader.input.data() + reader.inputEnd, want);
    if (got < want) std::memset(reader.input.data() + reader.inputEnd + got, 0xFF, want - got);
    codec.packedSize -= static_cast<uint32_t>(want);
    reader.inputEnd += want;
  }
  if (codec.packedSize == 0) {
    std::memset(reader.input.data() + reader.inputEnd, 0, reader.input.size() - reader.inputEnd);
    reader.inputEnd = reader.input.size();
  }
}

void startBits(CodecContext& codec) {
  BitReader& reader = codec.bits;
  reader.buffer = 0;
  reader.count = 0;
  reader.inputPos = 0;
  reader.inputEnd = 0;
  BitCursor cursor(reader);
  cursor.refill(codec, reader);
  cursor.store(reader);
}

void dropBits(CodecContext& codec, unsigned n) {
  BitCursor cursor(codec.bits);
  cursor.drop(n, codec, codec.bits);
  cursor.store(codec.bits);
}

uint32_t takeBits(CodecContext& codec, unsigned n) {
  BitCursor cursor(codec.bits);
  uint32_t value = cursor.take(n, codec, codec.bits);
  cursor.store(codec.bits);
  return value;
}

}  // namespace torva::lzh
