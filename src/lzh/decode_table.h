// Decode tables for canonical prefix codes: a direct lookup table indexed by the next T bits of
// the stream, and for codes longer than T a small tree of two-way nodes. Node numbers start at
// the alphabet size of the table being built, so a table entry or a tree child below the
// alphabet size is a symbol and one at or above it is a node.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace torva::lzh {

struct CodecContext;

inline constexpr unsigned MAX_CODE_LENGTH = 16;
inline constexpr size_t SYMBOL_LENGTHS_SIZE = 510;
inline constexpr unsigned SYMBOL_TABLE_BITS = 12;
inline constexpr size_t SMALL_LENGTHS_SIZE = 19;
inline constexpr unsigned SMALL_TABLE_BITS = 8;
inline constexpr size_t TREE_SIZE = 2 * SYMBOL_LENGTHS_SIZE - 1;

struct DecodeTables {
  std::array<uint8_t, SYMBOL_LENGTHS_SIZE> symbolLengths{};
  std::array<uint16_t, size_t{1} << SYMBOL_TABLE_BITS> symbolTable{};
  // First the code-length code (19 symbols), then the distance code (14 symbols) of a block.
  std::array<uint8_t, SMALL_LENGTHS_SIZE> smallLengths{};
  std::array<uint16_t, size_t{1} << SMALL_TABLE_BITS> smallTable{};
  // Children of the overflow-tree nodes of all tables (next bit 0: left, 1: right).
  std::array<uint16_t, TREE_SIZE> treeLeft{};
  std::array<uint16_t, TREE_SIZE> treeRight{};
  // Set when lengths did not form a prefix code; the table was then filled with symbol 0, so
  // that decoding can go on safely until its caller sees the error.
  bool failed = false;
};

// Fills `table` (2^width entries, width 1 to 16) for the canonical code given by n code lengths
// (n at most 510, each 0 to 16) and allocates tree nodes from n upward. Shorter codes come first
// and within one length codes rise with the symbol. When the lengths do not
// form a complete prefix code (an all-zero list included): `failed` is set and the table holds
// symbol 0 throughout.
void buildDecodeTable(DecodeTables& tables, size_t n, const uint8_t* lengths, unsigned width,
                      uint16_t* table);

// The next symbol of the stream by `table` (built for n symbols with `lengths`); its code bits
// are dropped.
uint16_t decodeWithTable(CodecContext& codec, const uint16_t* table, unsigned width, size_t n,
                         const uint8_t* lengths);

}  // namespace torva::lzh
