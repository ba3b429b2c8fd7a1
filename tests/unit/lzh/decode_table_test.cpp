#include "lzh/decode_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "lzh/codec_context.h"
#include "member_fixture.h"

namespace torva::lzh {
namespace {

using fixture::Bytes;

TEST(DecodeTable, TwoSymbolsOfLengthOneSplitTheTable) {
  auto codec = std::make_unique<CodecContext>();
  std::vector<uint8_t> lengths(19, 0);
  lengths[4] = 1;
  lengths[11] = 1;
  uint16_t* table = codec->tables.smallTable.data();
  buildDecodeTable(codec->tables, 19, lengths.data(), 8, table);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i < 128 ? 4 : 11) << i;
}

TEST(DecodeTable, ListsThatAreNotACompletePrefixCodeAreBadTables) {
  struct Case {
    const char* what;
    std::vector<uint8_t> lengths;
  };
  const std::vector<Case> cases = {
      {"one symbol of length 1", {1, 0, 0, 0}}, {"all lengths zero", {0, 0, 0, 0}},
      {"oversubscribed", {1, 1, 1, 0}},         {"incomplete at depth 3", {1, 2, 3, 0}},
      {"length above 16", {1, 17, 0, 0}},
  };
  for (const Case& c : cases) {
    auto codec = std::make_unique<CodecContext>();
    codec->tables.smallTable.fill(7);
    buildDecodeTable(codec->tables, c.lengths.size(), c.lengths.data(), 8,
                     codec->tables.smallTable.data());
    EXPECT_TRUE(codec->tables.failed) << c.what;
    // The table is left safe to decode with: symbol 0 throughout, no tree nodes.
    for (uint16_t entry : codec->tables.smallTable) ASSERT_EQ(entry, 0) << c.what;
  }
}

TEST(DecodeTable, CodesLongerThanTheTableGoThroughTreeNodes) {
  // Lengths 1 to 11 (symbols 10 to 20), one of 12 (symbol 9) and two of 13 (7 and 8): the two
  // 13-bit codes share the last slot of the 12-bit table through one node.
  std::vector<uint8_t> lengths(510, 0);
  for (int L = 1; L <= 11; ++L) lengths[9 + L] = static_cast<uint8_t>(L);
  lengths[9] = 12;
  lengths[7] = 13;
  lengths[8] = 13;
  auto codes = fixture::canonicalCodes(lengths);

  // Stream: symbol 8, symbol 7, symbol 9, symbol 10.
  fixture::BitPacker bits;
  for (unsigned s : {8u, 7u, 9u, 10u}) bits.put(codes[s], lengths[s]);
  auto codec = fixture::readingContext(bits.bytes());
  codec->packedSize = static_cast<uint32_t>(bits.bytes().size());
  uint16_t* table = codec->tables.symbolTable.data();
  buildDecodeTable(codec->tables, 510, lengths.data(), 12, table);

  // The longest codes come last: the final slot leads to a node whose children are 7 and 8.
  uint16_t node = table[4095];
  EXPECT_GE(node, 510);
  EXPECT_EQ(codec->tables.treeLeft[node], 7);
  EXPECT_EQ(codec->tables.treeRight[node], 8);

  startBits(*codec);
  EXPECT_EQ(codec->bits.bitBuffer() & 0xFFF0, 0xFFF0);
  EXPECT_EQ(codec->bits.bitBuffer() & 0x8, 0x8);  // bit 3 selects symbol 8
  const uint8_t* len = lengths.data();
  EXPECT_EQ(decodeWithTable(*codec, table, 12, 510, len), 8);
  EXPECT_EQ(decodeWithTable(*codec, table, 12, 510, len), 7);
  EXPECT_EQ(decodeWithTable(*codec, table, 12, 510, len), 9);
  EXPECT_EQ(decodeWithTable(*codec, table, 12, 510, len), 10);
}

TEST(DecodeTable, EverySymbolOfADeepCodeDecodes) {
  // Lengths 1, 2, ..., 15, 16, 16: a code that walks the small table's tree to depth 8.
  std::vector<uint8_t> lengths(19, 0);
  for (int s = 0; s < 16; ++s) lengths[s] = static_cast<uint8_t>(s + 1);
  lengths[16] = 16;
  auto codes = fixture::canonicalCodes(lengths);
  fixture::BitPacker bits;
  for (int s = 16; s >= 0; --s) bits.put(codes[s], lengths[s]);
  auto codec = fixture::readingContext(bits.bytes());
  codec->packedSize = static_cast<uint32_t>(bits.bytes().size());
  uint16_t* table = codec->tables.smallTable.data();
  buildDecodeTable(codec->tables, 19, lengths.data(), 8, table);
  startBits(*codec);
  for (int s = 16; s >= 0; --s) {
    ASSERT_EQ(decodeWithTable(*codec, table, 8, 19, lengths.data()), s);
  }
}

}  // namespace
}  // namespace torva::lzh
