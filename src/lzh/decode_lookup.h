// The inline lookup shared by decodeWithTable and the decoder's inner loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzh/bit_reader.h"
#include "lzh/codec_context.h"

namespace torva::lzh {

inline uint16_t lookupSymbol(BitCursor& cursor, CodecContext& codec, const uint16_t* table,
                             unsigned width, size_t n, const uint8_t* lengths) {
  unsigned symbol = table[cursor.peek(width)];
  if (symbol >= n) {
    // The walk starts at the first bit after the peeked ones, bit 51 of the left-aligned buffer
    // for width 12.
    uint64_t mask = uint64_t{1} << (63 - width);
    do {
      symbol = (cursor.buffer & mask) != 0 ? codec.tables.treeRight[symbol]
                                           : codec.tables.treeLeft[symbol];
      mask >>= 1;
    } while (symbol >= n);
  }
  // The walk consumed nothing, so the whole code length goes here; a one-symbol table has length 0
  // and drops no bits.
  cursor.drop(lengths[symbol], codec, codec.bits);
  return static_cast<uint16_t>(symbol);
}

}  // namespace torva::lzh
