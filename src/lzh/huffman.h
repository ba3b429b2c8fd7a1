// Prefix codes for the "-lh5-" block writer, built from symbol frequencies.
//
// The tree is grown with a 1-based binary min-heap; the symbols that leave the heap first get the
// longest codes, lengths are limited to 16 bits, and codes are canonical (within one length they
// rise with the symbol number). The decoder rebuilds the codes from the lengths alone, and the heap
// order with its tie rules decides the exact bit stream, so every step here is fixed.
#pragma once

#include <cstdint>

#include "lzh/codec_sink.h"

namespace torva::lzh {

inline constexpr int HUFFMAN_MAX_SYMBOLS = 510;
inline constexpr int HUFFMAN_MAX_LENGTH = 16;

// Working storage of one build, reused by every build; nothing is allocated per build.
struct HuffmanWorkspace {
  uint16_t heap[HUFFMAN_MAX_SYMBOLS + 1];  // indexes 1 to heapSize
  int heapSize = 0;
  uint16_t leftChild[2 * HUFFMAN_MAX_SYMBOLS - 1];
  uint16_t rightChild[2 * HUFFMAN_MAX_SYMBOLS - 1];
  uint16_t nodeDepth[2 * HUFFMAN_MAX_SYMBOLS - 1];
  uint16_t lengthCount[HUFFMAN_MAX_LENGTH + 1];
};

// Builds the code of n symbols (2 to 510). `frequency` has 2n - 1 entries: the n symbol counts,
// then room for the internal nodes. Fills `lengths` (n entries, 0 = unused) and `codes` (n
// entries, right-aligned). Returns the root (n or more), or, when fewer than two symbols occur,
// that symbol (0 when none) with every length 0 and its code 0. Each pass of the length limit
// prints "17" on standard error.
unsigned buildHuffmanCode(HuffmanWorkspace& work, CodecSink& console, int n,
                          uint16_t* frequency, uint8_t* lengths, uint16_t* codes);

}  // namespace torva::lzh
