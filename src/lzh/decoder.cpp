#include "lzh/decoder.h"

#include <algorithm>
#include <cstring>

#include "lzh/bit_reader.h"
#include "lzh/codec_context.h"
#include "lzh/decode_lookup.h"
#include "lzh/decode_table.h"

namespace torva::lzh {

namespace {

constexpr size_t WINDOW_MASK = WINDOW_SIZE - 1;
// Copies at least this long move as one block instead of byte by byte.
constexpr unsigned BLOCK_COPY_MINIMUM = 32;

void readBlockHeader(CodecContext& codec) {
  uint32_t size = takeBits(codec, BLOCK_SIZE_BITS);
  codec.decoder.blockRemaining = size == 0 ? uint32_t{1} << BLOCK_SIZE_BITS : size;
  readSmallLengths(codec, LENGTH_CODE_COUNT, LENGTH_CODE_COUNT_BITS, LENGTH_CODE_SPECIAL_POSITION);
  readSymbolLengths(codec);
  readSmallLengths(codec, DISTANCE_CODE_COUNT, DISTANCE_COUNT_BITS, NO_SPECIAL_POSITION);
}

inline uint32_t readDistance(BitCursor& cursor, CodecContext& codec) {
  unsigned code = lookupSymbol(cursor, codec, codec.tables.smallTable.data(), SMALL_TABLE_BITS,
                               DISTANCE_CODE_COUNT, codec.tables.smallLengths.data());
  if (code == 0) return 0;
  return (uint32_t{1} << (code - 1)) + cursor.take(code - 1, codec, codec.bits);
}

}  // namespace

void readSmallLengths(CodecContext& codec, size_t n, unsigned countBits, int specialPosition) {
  DecodeTables& tables = codec.tables;
  uint8_t* lengths = tables.smallLengths.data();
  uint32_t count = takeBits(codec, countBits);
  if (count == 0) {
    uint32_t value = takeBits(codec, countBits);
    if (value >= n) {
      codecFail(codec, CodecError::BadTable);
      value = 0;
    }
    std::fill(lengths, lengths + n, uint8_t{0});
    tables.smallTable.fill(static_cast<uint16_t>(value));
    return;
  }
  if (count > n) {
    codecFail(codec, CodecError::BadTable);
    std::fill(lengths, lengths + n, uint8_t{0});
    tables.smallTable.fill(0);
    return;
  }

  BitCursor cursor(codec.bits);
  size_t i = 0;
  while (i < count) {
    unsigned length = cursor.peek(3);
    if (length == 7) {
      // 111, then one 1 bit per length above 7, then a 0 bit.
      uint64_t mask = uint64_t{1} << 60;
      while (length <= MAX_CODE_LENGTH && (cursor.buffer & mask) != 0) {
        ++length;
        mask >>= 1;
      }
      if (length > MAX_CODE_LENGTH) {
        // Lengths of 17 and more: the code is given up and decoding goes on with symbol 0.
        codecFail(codec, CodecError::BadTable);
        length = MAX_CODE_LENGTH;
      }
    }
    cursor.drop(length < 7 ? 3 : length - 3, codec, codec.bits);
    lengths[i++] = static_cast<uint8_t>(length);
    if (static_cast<int>(i) == specialPosition) {
      uint32_t zeros = cursor.take(2, codec, codec.bits);
      if (i + zeros > n) {
        codecFail(codec, CodecError::BadTable);
        zeros = static_cast<uint32_t>(n - i);
      }
      std::fill(lengths + i, lengths + i + zeros, uint8_t{0});
      i += zeros;
    }
  }
  cursor.store(codec.bits);
  std::fill(lengths + i, lengths + n, uint8_t{0});
  buildDecodeTable(tables, n, lengths, SMALL_TABLE_BITS, tables.smallTable.data());
  if (tables.failed) codecFail(codec, CodecError::BadTable);
}

void readSymbolLengths(CodecContext& codec) {
  DecodeTables& tables = codec.tables;
  uint8_t* lengths = tables.symbolLengths.data();
  uint32_t count = takeBits(codec, SYMBOL_COUNT_BITS);
  if (count == 0) {
    uint32_t value = takeBits(codec, SYMBOL_COUNT_BITS);
    if (value >= SYMBOL_COUNT) {
      codecFail(codec, CodecError::BadTable);
      value = 0;
    }
    tables.symbolLengths.fill(0);
    tables.symbolTable.fill(static_cast<uint16_t>(value));
    return;
  }
  if (count > SYMBOL_COUNT) {
    codecFail(codec, CodecError::BadTable);
    tables.symbolLengths.fill(0);
    tables.symbolTable.fill(0);
    return;
  }

  BitCursor cursor(codec.bits);
  size_t i = 0;
  while (i < count) {
    unsigned code = lookupSymbol(cursor, codec, tables.smallTable.data(), SMALL_TABLE_BITS,
                                 LENGTH_CODE_COUNT, tables.smallLengths.data());
    if (code > 2) {
      lengths[i++] = static_cast<uint8_t>(code - 2);
      continue;
    }
    size_t zeros = code == 0   ? 1
                   : code == 1 ? cursor.take(4, codec, codec.bits) + 3
                               : cursor.take(9, codec, codec.bits) + 20;
    if (i + zeros > SYMBOL_COUNT) {
      codecFail(codec, CodecError::BadTable);
      zeros = SYMBOL_COUNT - i;
    }
    std::fill(lengths + i, lengths + i + zeros, uint8_t{0});
    i += zeros;
  }
  cursor.store(codec.bits);
  std::fill(lengths + i, lengths + SYMBOL_COUNT, uint8_t{0});
  buildDecodeTable(tables, SYMBOL_COUNT, lengths, SYMBOL_TABLE_BITS, tables.symbolTable.data());
  if (tables.failed) codecFail(codec, CodecError::BadTable);
}

void startDecoding(CodecContext& codec) {
  startBits(codec);
  DecoderState& state = codec.decoder;
  state.blockRemaining = 0;
  state.copyRemaining = 0;
  state.copyFrom = 0;
  state.window.fill(0);
  codec.tables.failed = false;
}

uint16_t decodeSymbol(CodecContext& codec) {
  if (codec.decoder.blockRemaining == 0) readBlockHeader(codec);
  --codec.decoder.blockRemaining;
  return decodeWithTable(codec, codec.tables.symbolTable.data(), SYMBOL_TABLE_BITS, SYMBOL_COUNT,
                         codec.tables.symbolLengths.data());
}

uint16_t decodeDistance(CodecContext& codec) {
  BitCursor cursor(codec.bits);
  uint32_t distance = readDistance(cursor, codec);
  cursor.store(codec.bits);
  return static_cast<uint16_t>(distance);
}

void decodeBytes(CodecContext& codec, size_t count) {
  DecoderState& state = codec.decoder;
  uint8_t* window = state.window.data();
  count = std::min(count, WINDOW_SIZE);
  size_t r = 0;
  if (count == 0) return;

  // The rest of a copy that the previous piece ended in.
  while (state.copyRemaining > 0) {
    window[r++] = window[state.copyFrom];
    state.copyFrom = (state.copyFrom + 1) & WINDOW_MASK;
    --state.copyRemaining;
    if (r == count) return;
  }

  const uint16_t* symbolTable = codec.tables.symbolTable.data();
  const uint8_t* symbolLengths = codec.tables.symbolLengths.data();
  BitCursor cursor(codec.bits);
  uint32_t blockRemaining = state.blockRemaining;
  for (;;) {
    if (blockRemaining == 0) {
      cursor.store(codec.bits);
      readBlockHeader(codec);
      cursor = BitCursor(codec.bits);
      blockRemaining = state.blockRemaining;
    }
    --blockRemaining;
    unsigned symbol =
        lookupSymbol(cursor, codec, symbolTable, SYMBOL_TABLE_BITS, SYMBOL_COUNT, symbolLengths);
    if (symbol < 256) {
      window[r++] = static_cast<uint8_t>(symbol);
      if (r == count) break;
      continue;
    }

    uint32_t length = symbol - (256 - SHORTEST_MATCH);
    uint32_t distance = readDistance(cursor, codec);
    size_t from = (r - distance - 1) & WINDOW_MASK;
    if (length <= count - r && from + length <= WINDOW_SIZE) {
      // Source and destination both lie inside the window without wrapping. A forward byte
      // copy is the reference; block moves give the same bytes where the ranges allow.
      uint8_t* to = window + r;
      const uint8_t* source = window + from;
      if (length >= BLOCK_COPY_MINIMUM && (from + length <= r || from > r)) {
        std::memmove(to, source, length);
      } else if (length >= BLOCK_COPY_MINIMUM && distance == 0) {
        std::memset(to, *source, length);
      } else {
        for (uint32_t k = 0; k < length; ++k) to[k] = source[k];
      }
      r += length;
      if (r == count) break;
      continue;
    }

    // The copy wraps around the window or runs past the end of this piece.
    uint32_t remaining = length;
    while (remaining > 0 && r < count) {
      window[r++] = window[from];
      from = (from + 1) & WINDOW_MASK;
      --remaining;
    }
    if (r == count) {
      state.copyRemaining = remaining;
      state.copyFrom = static_cast<uint32_t>(from);
      break;
    }
  }
  cursor.store(codec.bits);
  state.blockRemaining = blockRemaining;
}

}  // namespace torva::lzh
