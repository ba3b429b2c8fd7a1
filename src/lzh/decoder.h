// The -lh5- decoder: an LZ77 stream with an 8 KB dictionary whose literals, copy lengths and
// distances are coded with canonical prefix codes that change from block to block. Output is
// produced in pieces of up to 8192 bytes into the window, which is the dictionary at the same
// time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace torva::lzh {

struct CodecContext;

inline constexpr size_t WINDOW_SIZE = 8192;
inline constexpr unsigned SYMBOL_COUNT = 510;   // 0-255 literal bytes, 256-509 copy lengths
inline constexpr unsigned SHORTEST_MATCH = 3;   // copy length of symbol 256
inline constexpr unsigned LONGEST_MATCH = 256;  // copy length of symbol 509
inline constexpr unsigned DISTANCE_CODE_COUNT = 14;
inline constexpr unsigned LENGTH_CODE_COUNT = 19;  // 0-2 zero runs, 3-18 the lengths 1 to 16

// Field widths in the stream.
inline constexpr unsigned BLOCK_SIZE_BITS = 16;
inline constexpr unsigned LENGTH_CODE_COUNT_BITS = 5;
inline constexpr unsigned SYMBOL_COUNT_BITS = 9;
inline constexpr unsigned DISTANCE_COUNT_BITS = 4;
// The code-length list has a 2-bit run of zero lengths after this many entries.
inline constexpr int LENGTH_CODE_SPECIAL_POSITION = 3;
inline constexpr int NO_SPECIAL_POSITION = -1;

// A decode table entry with the code's length beside its symbol, so that the decoder's loop needs
// one load per code: bits 0-9 the symbol (with ENTRY_TREE set: the tree node that the code goes
// on in), bits 10-14 the code's length.
inline constexpr uint16_t ENTRY_TREE = 0x8000;
inline constexpr unsigned ENTRY_LENGTH_SHIFT = 10;
inline constexpr uint16_t ENTRY_VALUE_MASK = 0x3FF;
// Room after the buffer for the last 16-byte move of a copy, which may run up to 15 bytes past it.
inline constexpr size_t COPY_OVERRUN = 16;

struct DecoderState {
  uint32_t blockRemaining = 0;  // symbols left in the current block; 0: a new block starts
  uint32_t copyRemaining = 0;   // bytes of the current copy not yet produced
  uint32_t copyBack = 0;        // how far back the current copy reads (distance + 1)
  bool pieceMade = false;       // a piece was decoded: it becomes the dictionary of the next
  // The previous piece (the dictionary: the byte at distance d before piece position p is at
  // p - d - 1, never wrapping) followed by the piece being decoded.
  std::array<uint8_t, 2 * WINDOW_SIZE + COPY_OVERRUN> buffer{};
  // The block's codes as entries (see ENTRY_TREE) of its symbol table and distance table.
  std::array<uint16_t, 4096> symbolEntries{};
  std::array<uint16_t, 256> distanceEntries{};

  uint8_t* piece() { return buffer.data() + WINDOW_SIZE; }
  const uint8_t* piece() const { return buffer.data() + WINDOW_SIZE; }
};

// Prepares decoding of one member whose header was just read: starts the bit reader, clears the
// block and copy state and the window (a copy reaching before the first byte reads zeros).
void startDecoding(CodecContext& codec);

// Fills piece() positions 0 to count - 1 (count 1 to 8192) with the next count decoded bytes.
// Every call but the last of a member asks for exactly 8192 bytes, so that the previous piece is
// the whole dictionary.
void decodeBytes(CodecContext& codec, size_t count);

// The next literal/length symbol (0 to 509); reads a block header first when a block ends.
uint16_t decodeSymbol(CodecContext& codec);
// The next distance value (0 to 8191).
uint16_t decodeDistance(CodecContext& codec);

// Reads a list of n (19 or 14) code lengths with a count field of `countBits` bits into
// smallLengths and builds smallTable. After `specialPosition` entries a 2-bit run of zeros
// follows (NO_SPECIAL_POSITION: none).
void readSmallLengths(CodecContext& codec, size_t n, unsigned countBits, int specialPosition);
// Reads the 510 literal/length code lengths into symbolLengths and builds symbolTable.
void readSymbolLengths(CodecContext& codec);

}  // namespace torva::lzh
