// Block output of the "-lh5-" encoder.
//
// Symbols from the match search are queued in a compact buffer (groups of up to eight symbols
// behind a flag byte: one byte per literal, three per match) while their frequencies are counted.
// When the buffer is full, and at the end of the input, one block is written: the symbol count,
// the three prefix codes (literal/length, code length, distance) and the coded symbols.
#pragma once

#include <bit>
#include <cstdint>

#include "lzh/bit_writer.h"
#include "lzh/decoder.h"
#include "lzh/huffman.h"
#include "lzh/codec_sink.h"

namespace torva::lzh {

inline constexpr int SYMBOL_BUFFER_SIZE = 16384;
// The alphabets and field widths are the decoder's.
inline constexpr int LITERAL_LENGTH_SYMBOLS = SYMBOL_COUNT;    // literals, then lengths 3-256
inline constexpr int DISTANCE_SYMBOLS = DISTANCE_CODE_COUNT;   // bits of a distance value
inline constexpr int CODE_LENGTH_SYMBOLS = LENGTH_CODE_COUNT;  // zero runs, then lengths 1-16
inline constexpr unsigned FIRST_MATCH_SYMBOL = 256;

// Number of significant bits of a distance value (0 for 0).
inline unsigned distanceBits(unsigned value) {
  return static_cast<unsigned>(std::bit_width(value));
}

// Counts the code-length symbols that describe `symbolLengths` (510 entries; trailing zero
// lengths are not described).
void countCodeLengthFrequencies(const uint8_t* symbolLengths, uint16_t* codeLengthFrequency);

// Writes the symbol count in 9 bits and the literal/length code lengths as code-length symbols
// coded with `smallLengths` and `smallCodes`.
void writeSymbolLengths(BitWriter& bits, const uint8_t* symbolLengths, const uint8_t* smallLengths,
                        const uint16_t* smallCodes);

// Writes the lengths of a small code: its symbol count in `countWidth` bits, then each length in
// 3 bits, or lengths of 7 and more as L - 4 one bits and a zero bit. After the length at
// `specialIndex` (negative: none), a 2-bit field skips up to three zero lengths.
void writeSmallLengths(BitWriter& bits, const uint8_t* lengths, int n, int countWidth,
                       int specialIndex);

// Writes a distance value: the code of its bit count, then the bits below its leading 1.
inline void writeDistance(BitWriter& bits, unsigned value, const uint8_t* distanceLengths,
                          const uint16_t* distanceCodes) {
  const unsigned c = distanceBits(value);
  bits.writeBits(distanceLengths[c], distanceCodes[c]);
  if (c >= 2) bits.writeBits(c - 1, value & ((1u << (c - 1)) - 1));
}

class BlockWriter {
 public:
  // Starts a member: empty buffer and counts, fresh bit writer.
  void start(ByteSink& sink, const uint32_t& originalSize, CodecSink& console);

  // Queues a literal (0-255) or a match symbol (256-509) with its distance value (0-8191).
  void queueSymbol(unsigned symbol, unsigned distance) {
    flagMask_ >>= 1;
    if (flagMask_ == 0) {
      flagMask_ = 0x80;
      // A group of eight matches takes 25 bytes.
      if (position_ >= SYMBOL_BUFFER_SIZE - 24) {
        flushBlock();
        if (bits_.incompressible()) return;
        position_ = 0;
      }
      flagIndex_ = position_;
      buffer_[position_++] = 0;
    }
    buffer_[position_++] = static_cast<uint8_t>(symbol);
    symbolFrequency_[symbol]++;
    if (symbol >= FIRST_MATCH_SYMBOL) {
      buffer_[flagIndex_] |= static_cast<uint8_t>(flagMask_);
      buffer_[position_++] = static_cast<uint8_t>(distance >> 8);
      buffer_[position_++] = static_cast<uint8_t>(distance);
      distanceFrequency_[distanceBits(distance)]++;
    }
  }

  // Writes the last block and pads the last byte, unless the output already gave up.
  void finish();

  BitWriter& bits() { return bits_; }

 private:
  void flushBlock();
  void writeSymbol(unsigned symbol) {
    bits_.writeBits(symbolLengths_[symbol], symbolCodes_[symbol]);
  }

  uint8_t buffer_[SYMBOL_BUFFER_SIZE];
  unsigned position_ = 0;
  unsigned flagIndex_ = 0;
  unsigned flagMask_ = 0;
  // Frequency arrays have room for the internal nodes of the Huffman build.
  uint16_t symbolFrequency_[2 * LITERAL_LENGTH_SYMBOLS - 1];
  uint16_t distanceFrequency_[2 * DISTANCE_SYMBOLS - 1];
  uint16_t codeLengthFrequency_[2 * CODE_LENGTH_SYMBOLS - 1];
  uint8_t symbolLengths_[LITERAL_LENGTH_SYMBOLS];
  uint16_t symbolCodes_[LITERAL_LENGTH_SYMBOLS];
  // The code-length code while the literal/length lengths are written, then the distance code.
  uint8_t smallLengths_[CODE_LENGTH_SYMBOLS];
  uint16_t smallCodes_[CODE_LENGTH_SYMBOLS];
  HuffmanWorkspace huffman_;
  BitWriter bits_;
  CodecSink* console_ = nullptr;
};

}  // namespace torva::lzh
