/*
 * Turns the queued symbols into one coded block. flushBlock() builds the literal/length code from
 * the counted frequencies, describes its lengths through a second, smaller code, builds the
 * distance code, and then replays the queue with these codes. Counting and writing the code
 * lengths are two separate passes that must split zero runs in the same way, or a symbol could be
 * written that was given no code. start() comes first for each member and finish() last.
 */
#include "lzh/block_writer.h"

#include <algorithm>

namespace torva::lzh {
namespace {

// Number of literal/length symbols described: trailing zero lengths are left out.
int describedSymbols(const uint8_t* symbolLengths) {
  int count = LITERAL_LENGTH_SYMBOLS;
  while (count > 0 && symbolLengths[count - 1] == 0) --count;
  return count;
}

}  // namespace

void countCodeLengthFrequencies(const uint8_t* symbolLengths, uint16_t* codeLengthFrequency) {
  std::fill_n(codeLengthFrequency, CODE_LENGTH_SYMBOLS, 0);
  const int count = describedSymbols(symbolLengths);
  for (int i = 0; i < count;) {
    const uint8_t length = symbolLengths[i++];
    if (length != 0) {
      // Symbols 0 to 2 stand for zero runs, so a length of 5 is counted as symbol 7.
      codeLengthFrequency[length + 2]++;
      continue;
    }
    int zeros = 1;
    while (i < count && symbolLengths[i] == 0) {
      ++i;
      ++zeros;
    }
    if (zeros <= 2) {
      codeLengthFrequency[0] += static_cast<uint16_t>(zeros);
    } else if (zeros <= 18) {
      codeLengthFrequency[1]++;
    } else if (zeros == 19) {
      // A run of 19 falls between the ranges of symbol 1 (3 to 18) and symbol 2 (20 and up), so it
      // is split into a single zero and a run of 18.
      codeLengthFrequency[0]++;
      codeLengthFrequency[1]++;
    } else {
      codeLengthFrequency[2]++;
    }
  }
}

void writeSymbolLengths(BitWriter& bits, const uint8_t* symbolLengths, const uint8_t* smallLengths,
                        const uint16_t* smallCodes) {
  const int count = describedSymbols(symbolLengths);
  bits.writeBits(SYMBOL_COUNT_BITS, static_cast<unsigned>(count));
  auto put = [&](unsigned symbol) { bits.writeBits(smallLengths[symbol], smallCodes[symbol]); };
  for (int i = 0; i < count;) {
    const uint8_t length = symbolLengths[i++];
    if (length != 0) {
      put(length + 2u);
      continue;
    }
    unsigned zeros = 1;
    while (i < count && symbolLengths[i] == 0) {
      ++i;
      ++zeros;
    }
    if (zeros <= 2) {
      for (unsigned k = 0; k < zeros; ++k) put(0);
    } else if (zeros <= 18) {
      put(1);
      // The run length is stored less its minimum: 3 zeros give 0 and 18 give 15, the most that 4
      // bits hold.
      bits.writeBits(4, zeros - 3);
    } else if (zeros == 19) {
      put(0);
      put(1);
      bits.writeBits(4, 15);
    } else {
      put(2);
      bits.writeBits(9, zeros - 20);
    }
  }
}

void writeSmallLengths(BitWriter& bits, const uint8_t* lengths, int n, int countWidth,
                       int specialIndex) {
  while (n > 0 && lengths[n - 1] == 0) --n;
  bits.writeBits(static_cast<unsigned>(countWidth), static_cast<unsigned>(n));
  for (int i = 0; i < n;) {
    const unsigned length = lengths[i++];
    if (length <= 6) {
      bits.writeBits(3, length);
    } else {
      // A length of 7 takes 4 bits, 1110, and 8 takes 5 bits, 11110; the leading 111 sets these
      // apart from the plain 3-bit values.
      bits.writeBits(length - 3, (1u << (length - 3)) - 2);
    }
    // With specialIndex 3 and zero lengths at 3 and 4 only, i stops at 5 and the field is 2. If n
    // is 3, the trimmed zeros are counted too and the field is 3, so the array needs six readable
    // entries.
    if (i == specialIndex) {
      while (i < 6 && lengths[i] == 0) ++i;
      bits.writeBits(2, static_cast<unsigned>(i - 3) & 3);
    }
  }
}

void BlockWriter::start(ByteSink& sink, const uint32_t& originalSize, CodecSink& console) {
  console_ = &console;
  buffer_[0] = 0;
  std::fill_n(symbolFrequency_, LITERAL_LENGTH_SYMBOLS, 0);
  std::fill_n(distanceFrequency_, DISTANCE_SYMBOLS, 0);
  // An empty mask makes the first queueSymbol() open a new group with its own flag byte.
  flagMask_ = 0;
  position_ = 0;
  flagIndex_ = 0;
  bits_.start(sink, originalSize);
}

void BlockWriter::flushBlock() {
  const unsigned root = buildHuffmanCode(huffman_, *console_, LITERAL_LENGTH_SYMBOLS,
                                         symbolFrequency_, symbolLengths_, symbolCodes_);
  // The root's frequency is the sum over the symbols queued, which makes it the block's symbol
  // count.
  const unsigned blockSize = symbolFrequency_[root];
  bits_.writeBits(BLOCK_SIZE_BITS, blockSize);
  // A root inside the alphabet is itself the only symbol in use; a zero count followed by that
  // symbol then replaces the table of lengths.
  if (root >= static_cast<unsigned>(LITERAL_LENGTH_SYMBOLS)) {
    countCodeLengthFrequencies(symbolLengths_, codeLengthFrequency_);
    const unsigned r = buildHuffmanCode(huffman_, *console_, CODE_LENGTH_SYMBOLS,
                                        codeLengthFrequency_, smallLengths_, smallCodes_);
    if (r >= static_cast<unsigned>(CODE_LENGTH_SYMBOLS)) {
      writeSmallLengths(bits_, smallLengths_, CODE_LENGTH_SYMBOLS, LENGTH_CODE_COUNT_BITS,
                        LENGTH_CODE_SPECIAL_POSITION);
    } else {
      bits_.writeBits(5, 0);
      bits_.writeBits(5, r);
    }
    writeSymbolLengths(bits_, symbolLengths_, smallLengths_, smallCodes_);
  } else {
    bits_.writeBits(5, 0);
    bits_.writeBits(5, 0);
    bits_.writeBits(9, 0);
    bits_.writeBits(9, root);
  }
  // Overwrites the small code arrays, so the literal/length lengths must already be written with
  // the previous code.
  const unsigned r = buildHuffmanCode(huffman_, *console_, DISTANCE_SYMBOLS, distanceFrequency_,
                                      smallLengths_, smallCodes_);
  if (r >= static_cast<unsigned>(DISTANCE_SYMBOLS)) {
    writeSmallLengths(bits_, smallLengths_, DISTANCE_SYMBOLS, DISTANCE_COUNT_BITS,
                      NO_SPECIAL_POSITION);
  } else {
    bits_.writeBits(4, 0);
    bits_.writeBits(4, r);
  }

  unsigned index = 0;
  unsigned flags = 0;
  for (unsigned k = 0; k < blockSize; ++k) {
    if ((k & 7) == 0) {
      // Each flag byte serves eight symbols, its top bit first; a set bit marks a match.
      flags = buffer_[index++];
    } else {
      flags <<= 1;
    }
    if (flags & 0x80) {
      // The queue kept only the low byte of the symbol, so a stored 0 is match symbol 256.
      const unsigned symbol = buffer_[index] + FIRST_MATCH_SYMBOL;
      const unsigned distance = (unsigned{buffer_[index + 1]} << 8) | buffer_[index + 2];
      index += 3;
      writeSymbol(symbol);
      writeDistance(bits_, distance, smallLengths_, smallCodes_);
    } else {
      writeSymbol(buffer_[index++]);
    }
    // Giving up here leaves the frequencies uncleared; start() resets them for the next member.
    if (bits_.incompressible()) return;
  }
  std::fill_n(symbolFrequency_, LITERAL_LENGTH_SYMBOLS, 0);
  std::fill_n(distanceFrequency_, DISTANCE_SYMBOLS, 0);
}

void BlockWriter::finish() {
  if (bits_.incompressible()) return;
  flushBlock();
  bits_.padToByte();
  bits_.drain();
}

}  // namespace torva::lzh
