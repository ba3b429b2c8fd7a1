/*
 * Turns a list of code lengths into a direct lookup table with overflow trees, and reads single
 * symbols through it. Lengths are checked and counted first, then each symbol fills its range of
 * slots or is hung into a tree; a list that fails the checks leaves a harmless table and the
 * failed flag.
 */
#include "lzh/decode_table.h"

#include <algorithm>

#include "lzh/bit_reader.h"
#include "lzh/codec_context.h"
#include "lzh/decode_lookup.h"

namespace torva::lzh {

namespace {

void failTable(DecodeTables& tables, unsigned width, uint16_t* table) {
  tables.failed = true;
  // A width out of range says nothing usable about the table's size, so the table is then left
  // untouched.
  if (width >= 1 && width <= MAX_CODE_LENGTH) std::fill(table, table + (size_t{1} << width), 0);
}

}  // namespace

void buildDecodeTable(DecodeTables& tables, size_t n, const uint8_t* lengths, unsigned width,
                      uint16_t* table) {
  if (n > SYMBOL_LENGTHS_SIZE || width < 1 || width > MAX_CODE_LENGTH) {
    return failTable(tables, width, table);
  }
  std::array<uint32_t, MAX_CODE_LENGTH + 2> count{};
  for (size_t s = 0; s < n; ++s) {
    if (lengths[s] > MAX_CODE_LENGTH) return failTable(tables, width, table);
    ++count[lengths[s]];
  }

  // Left-aligned 16-bit code starts per length; the code space must be filled exactly.
  std::array<uint32_t, MAX_CODE_LENGTH + 2> start{};
  for (unsigned length = 1; length <= MAX_CODE_LENGTH; ++length) {
    // Lengths 1, 2, 2 give starts 0 for length 1 and 32768 for length 2, and end at 65536, which
    // is exactly full.
    start[length + 1] = start[length] + (count[length] << (MAX_CODE_LENGTH - length));
  }
  if (start[MAX_CODE_LENGTH + 1] != (uint32_t{1} << MAX_CODE_LENGTH)) {
    return failTable(tables, width, table);
  }

  const unsigned shift = MAX_CODE_LENGTH - width;
  std::array<uint32_t, MAX_CODE_LENGTH + 1> weight{};
  for (unsigned length = 1; length <= MAX_CODE_LENGTH; ++length) {
    if (length <= width) {
      // Starts up to width become table indexes, while longer ones stay 16-bit: with width 8,
      // length 2 above starts at 128 and each code covers 64 slots.
      start[length] >>= shift;
      weight[length] = uint32_t{1} << (width - length);
    } else {
      weight[length] = uint32_t{1} << (MAX_CODE_LENGTH - length);
    }
  }

  // Slots from the first long code on lead into trees; they start empty.
  const uint32_t tableSize = uint32_t{1} << width;
  uint32_t firstLong = width < MAX_CODE_LENGTH ? start[width + 1] >> shift : tableSize;
  for (uint32_t i = firstLong; i < tableSize; ++i) table[i] = 0;

  // Nodes of the 19- and 14-symbol codes stay far below 510, where those of the symbol code begin,
  // so the shared child arrays can hold both trees.
  size_t nextNode = n;
  for (size_t s = 0; s < n; ++s) {
    unsigned length = lengths[s];
    if (length == 0) continue;
    uint32_t next = start[length] + weight[length];
    if (length <= width) {
      for (uint32_t i = start[length]; i < next; ++i) table[i] = static_cast<uint16_t>(s);
    } else {
      uint32_t code = start[length];
      uint16_t* slot = &table[code >> shift];
      for (unsigned step = length - width; step > 0; --step) {
        // Node numbers are never 0, so 0 can mark an empty slot.
        if (*slot == 0) {
          // A complete code needs at most n - 1 nodes, so this cannot run out.
          if (nextNode >= TREE_SIZE) return failTable(tables, width, table);
          tables.treeLeft[nextNode] = 0;
          tables.treeRight[nextNode] = 0;
          *slot = static_cast<uint16_t>(nextNode++);
        }
        // The mask picks the first bit after the table index; shifting code left each step lets
        // the same mask serve every level.
        slot = (code & (uint32_t{1} << (MAX_CODE_LENGTH - 1 - width))) != 0
                   ? &tables.treeRight[*slot]
                   : &tables.treeLeft[*slot];
        code = (code << 1) & 0xFFFF;
      }
      *slot = static_cast<uint16_t>(s);
    }
    start[length] = next;
  }
}

uint16_t decodeWithTable(CodecContext& codec, const uint16_t* table, unsigned width, size_t n,
                         const uint8_t* lengths) {
  BitCursor cursor(codec.bits);
  uint16_t symbol = lookupSymbol(cursor, codec, table, width, n, lengths);
  // Without this the dropped bits would be read again by the next call.
  cursor.store(codec.bits);
  return symbol;
}

}  // namespace torva::lzh
