// Bit input for the -lh5- decoder: the member's data read most significant bit first, bounded
// by codec.packedSize. Past the packed size every byte reads as 0x00, without end; a byte inside
// the packed size that lies past the end of the caller's bytes reads as 0xFF. Nothing is ever
// read outside the caller's bytes; bitsConsumed() tells whether decoding went past them.
//
// Bytes are taken from the caller's bytes in chunks into a fixed buffer and the next bits are
// held in a 64-bit register; bitBuffer() is the classic 16-bit view of it (the next 16 bits,
// earliest bit most significant), and it is always filled.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace torva::lzh {

struct CodecContext;

inline constexpr size_t BIT_INPUT_CAPACITY = 4096;

struct BitReader {
  // The next bits of the stream, earliest at bit 63. `count` of them are valid; the bits below
  // those are either 0 or the stream's true following bits.
  uint64_t buffer = 0;
  unsigned count = 0;
  size_t inputPos = 0;
  size_t inputEnd = 0;
  uint64_t fed = 0;        // bytes put into `input` since the start, padding included
  uint64_t dataBytes = 0;  // bytes of real packed data the stream has: min(packed, available)
  std::array<uint8_t, BIT_INPUT_CAPACITY> input{};

  uint16_t bitBuffer() const { return static_cast<uint16_t>(buffer >> 48); }
};

// Moves the unread input bytes to the front of the buffer and fills it up from the byte source,
// so that at least 8 bytes are available.
void refillInput(CodecContext& codec);

// Eight bytes, the first most significant.
inline uint64_t bigEndian64(const uint8_t* p) {
#if defined(__GNUC__) || defined(__clang__)
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
#else
  uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word = (word << 8) | p[i];
  return word;
#endif
}

// A working copy of the bit reader's hot fields, kept in registers inside the decoder's loops
// and written back with store() before anything else uses the reader.
struct BitCursor {
  uint64_t buffer;
  unsigned count;
  size_t pos;
  size_t end;
  const uint8_t* input;

  explicit BitCursor(const BitReader& reader)
      : buffer(reader.buffer),
        count(reader.count),
        pos(reader.inputPos),
        end(reader.inputEnd),
        input(reader.input.data()) {}

  void store(BitReader& reader) const {
    reader.buffer = buffer;
    reader.count = count;
    reader.inputPos = pos;
    reader.inputEnd = end;
  }

  // The next n bits (1 to 32), first bit most significant, without consuming them.
  uint32_t peek(unsigned n) const { return static_cast<uint32_t>(buffer >> (64 - n)); }
  uint16_t bitBuffer() const { return static_cast<uint16_t>(buffer >> 48); }

  // Brings the valid bits to at least 57.
  void refill(CodecContext& codec, BitReader& reader) {
    if (end - pos < 8) {
      store(reader);
      refillInput(codec);
      pos = reader.inputPos;
      end = reader.inputEnd;
    }
    const uint64_t word = bigEndian64(input + pos);
    buffer |= word >> count;
    unsigned bytes = (63 - count) >> 3;
    pos += bytes;
    count += bytes * 8;
  }

  // Drops n bits (0 to 16); keeps at least 32 valid bits.
  void drop(unsigned n, CodecContext& codec, BitReader& reader) {
    buffer <<= n;
    count -= n;
    if (count < 32) refill(codec, reader);
  }

  // Drops n bits (0 to 16) that the caller knows are valid, without refilling.
  void consume(unsigned n) {
    buffer <<= n;
    count -= n;
  }

  uint32_t take(unsigned n, CodecContext& codec, BitReader& reader) {
    if (n == 0) return 0;
    uint32_t value = peek(n);
    drop(n, codec, reader);
    return value;
  }
};

// Starts reading the member's data at codec.packedData (codec.packedAvailable bytes of it;
// codec.packedSize is the size the header claims).
void startBits(CodecContext& codec);
// Bits of the stream taken so far; beyond reader.dataBytes * 8 they were padding.
inline uint64_t bitsConsumed(const BitReader& reader) {
  return (reader.fed - (reader.inputEnd - reader.inputPos)) * 8 - reader.count;
}
// Removes the first n bits (0 to 16).
void dropBits(CodecContext& codec, unsigned n);
// The next n bits (0 to 16) as an unsigned value, first bit most significant; they are dropped.
uint32_t takeBits(CodecContext& codec, unsigned n);

}  // namespace torva::lzh
