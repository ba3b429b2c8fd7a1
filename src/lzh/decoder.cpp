/*
 * Decodes a member's bit stream into pieces of up to 8 KB. After startDecoding, decodeBytes takes
 * symbols one by one and reads a new block header, which replaces both codes, whenever the block's
 * symbol count is used up. Whatever must outlast a call lives in codec, but the bit position is
 * held in a local BitCursor, which has to be stored back before anything else reads the stream.
 * Invalid code lists are reported through codecFail and replaced with in-range values, so the
 * loops stay within their arrays.
 */
#include "lzh/decoder.h"

#include <algorithm>
#include <cstring>

#include "lzh/bit_reader.h"
#include "lzh/codec_context.h"
#include "lzh/decode_lookup.h"
#include "lzh/decode_table.h"

namespace torva::lzh {

namespace {

void readBlockHeader(CodecContext& codec) {
  uint32_t size = takeBits(codec, BLOCK_SIZE_BITS);
  // A 16-bit field cannot hold 65536, so 0 stands for it; this also keeps the caller's decrement
  // from wrapping.
  codec.decoder.blockRemaining = size == 0 ? uint32_t{1} << BLOCK_SIZE_BITS : size;
  // The order matters: readSymbolLengths decodes with the small table built here, and the second
  // readSmallLengths then overwrites it with the distance code.
  readSmallLengths(codec, LENGTH_CODE_COUNT, LENGTH_CODE_COUNT_BITS, LENGTH_CODE_SPECIAL_POSITION);
  readSymbolLengths(codec);
  readSmallLengths(codec, DISTANCE_CODE_COUNT, DISTANCE_COUNT_BITS, NO_SPECIAL_POSITION);
}

inline uint32_t readDistance(BitCursor& cursor, CodecContext& codec) {
  unsigned code = lookupSymbol(cursor, codec, codec.tables.smallTable.data(), SMALL_TABLE_BITS,
                               DISTANCE_CODE_COUNT, codec.tables.smallLengths.data());
  if (code == 0) return 0;
  // Code c covers the 2^(c-1) distances from 2^(c-1) on, chosen by c - 1 extra bits: code 5 with
  // extra bits 0110 gives 16 + 6 = 22, and code 13 reaches 8191.
  return (uint32_t{1} << (code - 1)) + cursor.take(code - 1, codec, codec.bits);
}

}  // namespace

void readSmallLengths(CodecContext& codec, size_t n, unsigned countBits, int specialPosition) {
  DecodeTables& tables = codec.tables;
  uint8_t* lengths = tables.smallLengths.data();
  uint32_t count = takeBits(codec, countBits);
  // A count of 0 means that one symbol makes up the whole code. Its lengths are all 0, so each
  // lookup returns that symbol without using bits.
  if (count == 0) {
    uint32_t value = takeBits(codec, countBits);
    // The field can exceed the alphabet (5 bits reach 31, n is 19), and a table value of n or more
    // would be taken for a tree node.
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
    // Lengths below 7 take three bits. From 7 on, the ones and the closing 0 take length - 3:
    // length 9 is 111110, six bits.
    cursor.drop(length < 7 ? 3 : length - 3, codec, codec.bits);
    lengths[i++] = static_cast<uint8_t>(length);
    // As i is at least 1 here, NO_SPECIAL_POSITION never matches. The run may carry i past count,
    // which simply ends the loop, but not past n.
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
    // Zero lengths make the single symbol cost no bits, as in readSmallLengths.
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
    // Codes 3 to 18 are the lengths 1 to 16; the lower ones are runs of unused symbols.
    if (code > 2) {
      lengths[i++] = static_cast<uint8_t>(code - 2);
      continue;
    }
    // Code 0 is one zero, code 1 a run of 3 to 18, code 2 a run of 20 to 531: code 2 with the nine
    // bits worth 5 gives 25 zeros. The longest runs can overshoot the list, hence the clamp below.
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
  state.copyBack = 0;
  state.pieceMade = false;
  // Only the dictionary half needs clearing, since the piece half is written before it is read.
  // With pieceMade false, the first decodeBytes keeps these zeros.
  std::fill(state.buffer.begin(), state.buffer.begin() + WINDOW_SIZE, uint8_t{0});
  codec.tables.failed = false;
}

uint16_t decodeSymbol(CodecContext& codec) {
  // This fills the plain tables but not the entry tables, so decodeBytes cannot take over in the
  // middle of a block begun here.
  if (codec.decoder.blockRemaining == 0) readBlockHeader(codec);
  --codec.decoder.blockRemaining;
  return decodeWithTable(codec, codec.tables.symbolTable.data(), SYMBOL_TABLE_BITS, SYMBOL_COUNT,
                         codec.tables.symbolLengths.data());
}

// Valid only after decodeSymbol has read the block's header, as the small table holds the distance
// code from then on. The caller asks for it after a symbol of 256 or more.
uint16_t decodeDistance(CodecContext& codec) {
  BitCursor cursor(codec.bits);
  uint32_t distance = readDistance(cursor, codec);
  cursor.store(codec.bits);
  return static_cast<uint16_t>(distance);
}

namespace {

void makeEntries(const uint16_t* table, size_t size, size_t n, const uint8_t* lengths,
                 uint16_t* entries) {
  for (size_t i = 0; i < size; ++i) {
    const uint16_t value = table[i];
    // Symbol 65 with length 8 becomes 65 + 8 * 1024 = 8257. Node numbers stay below 1019, so they
    // fit the ten value bits, and a length of up to 16 leaves the ENTRY_TREE bit clear.
    entries[i] = value >= n ? static_cast<uint16_t>(value | ENTRY_TREE)
                            : static_cast<uint16_t>(value | lengths[value] << ENTRY_LENGTH_SHIFT);
  }
}

// The entries are copies of the tables, so they must be remade after every header; otherwise the
// loop would decode with the previous block's codes.
void readBlockHeaderWithEntries(CodecContext& codec) {
  readBlockHeader(codec);
  DecodeTables& tables = codec.tables;
  makeEntries(tables.symbolTable.data(), tables.symbolTable.size(), SYMBOL_COUNT,
              tables.symbolLengths.data(), codec.decoder.symbolEntries.data());
  makeEntries(tables.smallTable.data(), tables.smallTable.size(), DISTANCE_CODE_COUNT,
              tables.smallLengths.data(), codec.decoder.distanceEntries.data());
}

// The symbol of the next code by its entry table, its bits dropped; the caller has made sure
// that the code's bits are in the cursor.
inline unsigned takeCode(BitCursor& cursor, const DecodeTables& tables, const uint16_t* entries,
                         unsigned width, unsigned n, const uint8_t* lengths) {
  const unsigned entry = entries[cursor.peek(width)];
  unsigned symbol = entry & ENTRY_VALUE_MASK;
  if ((entry & ENTRY_TREE) == 0) {
    cursor.consume(entry >> ENTRY_LENGTH_SHIFT);
    return symbol;
  }
  // A tree entry carries no length, so the leaf is found first and its full length consumed
  // afterwards.
  uint64_t mask = uint64_t{1} << (63 - width);
  do {
    symbol = (cursor.buffer & mask) != 0 ? tables.treeRight[symbol] : tables.treeLeft[symbol];
    mask >>= 1;
  } while (symbol >= n);
  cursor.consume(lengths[symbol]);
  return symbol;
}

// The most bits one symbol takes: a length code, a distance code and its extra bits.
constexpr unsigned MOST_BITS_PER_SYMBOL = 2 * MAX_CODE_LENGTH + (DISTANCE_CODE_COUNT - 2);
// 16 + 16 + 12 = 44 bits, so a single check for 48 covers a symbol, its distance code and the
// extra bits.
static_assert(MOST_BITS_PER_SYMBOL <= 48);

}  // namespace

void decodeBytes(CodecContext& codec, size_t count) {
  DecoderState& state = codec.decoder;
  count = std::min(count, WINDOW_SIZE);
  if (count == 0) return;
  if (state.pieceMade) {
    // The finished piece becomes the dictionary, so distances reach back from the new piece
    // without wrapping.
    std::memcpy(state.buffer.data(), state.piece(), WINDOW_SIZE);
  }
  state.pieceMade = true;
  uint8_t* out = state.piece();
  size_t r = 0;

  // The rest of a copy that the previous piece ended in.
  while (state.copyRemaining > 0) {
    // The index is negative while the source lies in the dictionary: r = 0 with copyBack 5 reads
    // the fifth byte before the piece.
    out[r] = out[static_cast<ptrdiff_t>(r) - state.copyBack];
    ++r;
    --state.copyRemaining;
    // No cursor has been opened yet, so there is no bit position to store.
    if (r == count) return;
  }

  const DecodeTables& tables = codec.tables;
  const uint16_t* symbolEntries = state.symbolEntries.data();
  const uint16_t* distanceEntries = state.distanceEntries.data();
  const uint8_t* symbolLengths = tables.symbolLengths.data();
  const uint8_t* smallLengths = tables.smallLengths.data();
  BitCursor cursor(codec.bits);
  uint32_t blockRemaining = state.blockRemaining;
  for (;;) {
    if (blockRemaining == 0) {
      // The header functions read from codec.bits, so the cursor is stored before them and loaded
      // afresh after them.
      cursor.store(codec.bits);
      readBlockHeaderWithEntries(codec);
      cursor = BitCursor(codec.bits);
      blockRemaining = state.blockRemaining;
    }
    --blockRemaining;
    // One refill per symbol: 48 bits hold the longest symbol with its distance.
    if (cursor.count < 48) cursor.refill(codec, codec.bits);
    const unsigned symbol =
        takeCode(cursor, tables, symbolEntries, SYMBOL_TABLE_BITS, SYMBOL_COUNT, symbolLengths);
    if (symbol < 256) {
      out[r++] = static_cast<uint8_t>(symbol);
      if (r == count) break;
      continue;
    }

    // Symbol 256 gives 3 and symbol 509 gives 256.
    const uint32_t length = symbol - (256 - SHORTEST_MATCH);
    const unsigned code = takeCode(cursor, tables, distanceEntries, SMALL_TABLE_BITS,
                                   DISTANCE_CODE_COUNT, smallLengths);
    uint32_t distance = code;  // codes 0 and 1 are their own distance
    if (code > 1) {
      distance = (uint32_t{1} << (code - 1)) + cursor.peek(code - 1);
      cursor.consume(code - 1);
    }
    const size_t back = size_t{distance} + 1;
    uint8_t* to = out + r;
    const uint8_t* from = to - back;
    if (length <= count - r) {
      // Sixteen or eight bytes at a time where the source runs at least that far behind: the
      // last move may write up to 15 bytes past the copy, into bytes not yet decoded (or the
      // overrun room). Most copies are one move.
      uint8_t* const end = to + length;
      // A source at least one move behind never overlaps its target, so each memcpy reads only
      // finished bytes.
      if (back >= 16) {
        do {
          std::memcpy(to, from, 16);
          to += 16;
          from += 16;
        } while (to < end);
      } else if (back >= 8) {
        do {
          std::memcpy(to, from, 8);
          to += 8;
          from += 8;
        } while (to < end);
      } else if (back == 1) {
        std::memset(to, *from, length);
      } else {
        // For 2 to 7 bytes back the copy feeds on its own output, so it must go bytewise: "ab"
        // with back 2 and length 5 gives "ababa".
        for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
      }
      r += length;
      if (r == count) break;
      continue;
    }

    // The copy runs past the end of this piece: the rest comes first in the next one.
    const size_t here = count - r;
    // With count 8192, r 8190 and length 10, two bytes are written here and eight are left. The
    // same copyBack stays right, because this piece moves down into the dictionary before the copy
    // resumes.
    for (size_t k = 0; k < here; ++k) to[k] = from[k];
    state.copyRemaining = static_cast<uint32_t>(length - here);
    state.copyBack = static_cast<uint32_t>(back);
    r = count;
    break;
  }
  cursor.store(codec.bits);
  state.blockRemaining = blockRemaining;
}

}  // namespace torva::lzh
