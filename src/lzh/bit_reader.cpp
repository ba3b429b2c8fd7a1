/*
 * Feeds the decoder's bit reader from the member's packed bytes. startBits() has to run after the
 * packed-data fields are set and before any bits are taken. dropBits() and takeBits() then work on
 * a BitCursor copy that is stored back, and the cursor calls refillInput() when it needs bits and
 * fewer than 8 input bytes remain. Feeding advances codec.packedData and counts codec.packedSize
 * down.
 */
#include "lzh/bit_reader.h"

#include <algorithm>
#include <cstring>

#include "lzh/codec_context.h"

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
    size_t got = std::min(want, codec.packedAvailable);
    if (got > 0) std::memcpy(reader.input.data() + reader.inputEnd, codec.packedData, got);
    codec.packedData += got;
    codec.packedAvailable -= got;
    // With 100 bytes claimed and 60 held, 60 are copied and 40 become 0xFF.
    if (got < want) std::memset(reader.input.data() + reader.inputEnd + got, 0xFF, want - got);
    codec.packedSize -= static_cast<uint32_t>(want);
    reader.inputEnd += want;
    reader.fed += want;
  }
  // Also runs when the copy above used up the last packed bytes, so the cursor's 8-byte load stays
  // inside filled input.
  if (codec.packedSize == 0) {
    std::memset(reader.input.data() + reader.inputEnd, 0, reader.input.size() - reader.inputEnd);
    reader.fed += reader.input.size() - reader.inputEnd;
    reader.inputEnd = reader.input.size();
  }
}

void startBits(CodecContext& codec) {
  BitReader& reader = codec.bits;
  reader.buffer = 0;
  reader.count = 0;
  reader.inputPos = 0;
  reader.inputEnd = 0;
  reader.fed = 0;
  // Taken before the first refill, which lowers both counts.
  reader.dataBytes = std::min<uint64_t>(codec.packedSize, codec.packedAvailable);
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
