/*
 * Runs buildHuffmanCode on small frequency lists and checks the root it returns, the code lengths,
 * the codes and the text it sends to the console. The build helper supplies the arrays and gathers
 * the outcome into one value, and kraftSum then tells whether the lengths form a complete code. A
 * parameterised table covers ordinary trees and one pass of the length limit, while separate tests
 * take fewer than two used symbols and a tree that needs several passes.
 */
#include "lzh/huffman.h"

#include <gtest/gtest.h>

#include "unit/lzh/recording_sink.h"

#include <string>
#include <vector>

namespace torva::lzh {
namespace {

struct Built {
  unsigned root;
  std::vector<int> lengths;
  std::vector<std::string> codes;  // as bit strings, for symbols with a length
  std::string errors;
};

Built build(const std::vector<uint16_t>& counts) {
  const int n = static_cast<int>(counts.size());
  // Room for n leaves and the n - 1 nodes that join them, so n must be at least 1. The filler here
  // and in the arrays below makes an entry that is wrongly left unwritten stand out.
  std::vector<uint16_t> frequency(2 * n - 1, 0xEEEE);
  std::copy(counts.begin(), counts.end(), frequency.begin());
  std::vector<uint8_t> lengths(n, 0xEE);
  std::vector<uint16_t> codes(n, 0xEEEE);
  test::RecordingSink console;
  HuffmanWorkspace work;
  Built result;
  result.root = buildHuffmanCode(work, console, n, frequency.data(), lengths.data(), codes.data());
  for (int i = 0; i < n; ++i) {
    result.lengths.push_back(lengths[i]);
    std::string bits;
    // Writes the code from its highest bit down: code 6 with length 3 becomes "110". A length of 0
    // gives an empty string, whatever the code array holds.
    for (int b = lengths[i] - 1; b >= 0; --b) bits.push_back((codes[i] >> b) & 1 ? '1' : '0');
    result.codes.push_back(bits);
  }
  result.errors = console.err;
  EXPECT_EQ(console.out, "");
  return result;
}

// 65536 exactly when the lengths make a complete prefix code of at most 16 bits.
uint32_t kraftSum(const std::vector<int>& lengths) {
  uint32_t sum = 0;
  for (int length : lengths) {
    EXPECT_LE(length, 16);
    // A code of length L takes 2^(16 - L) of the 65536 slots: lengths 3, 2, 2, 2, 3 give 2 * 8192
    // + 3 * 16384 = 65536. Length 0 marks an unused symbol and must add nothing.
    sum += length ? 1u << (16 - length) : 0;
  }
  return sum;
}

struct Example {
  const char* name;
  std::vector<uint16_t> counts;
  std::vector<int> lengths;
  std::vector<std::string> codes;  // empty: not checked
  std::string errors;
};

class HuffmanExamples : public ::testing::TestWithParam<Example> {};

TEST_P(HuffmanExamples, LengthsCodesAndLimitMessages) {
  const Example& example = GetParam();
  const Built built = build(example.counts);
  size_t used = 0;
  for (uint16_t count : example.counts) used += count != 0;
  // Joining the used symbols takes used - 1 nodes, numbered from n upward, and the last one is the
  // root. Five symbols, all used, give 5 + 5 - 2 = 8.
  EXPECT_EQ(built.root, example.counts.size() + used - 2);
  EXPECT_EQ(built.lengths, example.lengths);
  if (!example.codes.empty()) {
    EXPECT_EQ(built.codes, example.codes);
  }
  EXPECT_EQ(built.errors, example.errors);
  EXPECT_EQ(kraftSum(built.lengths), 65536u);
}

// In the Fibonacci row an unlimited tree has lengths 17, 17, 16 and 15 for the four rarest
// symbols. Together they fill 4 of the 65536 slots, exactly what four codes of length 16 take, so
// the other lengths stay as they were.
INSTANTIATE_TEST_SUITE_P(
    Table, HuffmanExamples,
    ::testing::Values(
        Example{
            "FiveEqual", {1, 1, 1, 1, 1}, {3, 2, 2, 2, 3}, {"110", "00", "01", "10", "111"}, ""},
        // A heap that moved an entry below a child of equal frequency would give 3, 3, 1, 2.
        Example{"EqualChildStaysBelow", {2, 2, 4, 3}, {2, 2, 2, 2}, {"00", "01", "10", "11"}, ""},
        Example{"SixMixed",
                {4, 1, 2, 1, 1, 3},
                {2, 4, 2, 4, 3, 2},
                {"00", "1110", "01", "1111", "110", "10"},
                ""},
        Example{"FourMixed", {4, 4, 1, 3}, {2, 1, 3, 3}, {"10", "0", "110", "111"}, ""},
        Example{"OneToSix",
                {1, 2, 3, 4, 5, 6},
                {4, 4, 3, 2, 2, 2},
                {"1110", "1111", "110", "00", "01", "10"},
                ""},
        Example{"TwoSymbols", {0, 7, 0, 3}, {0, 1, 0, 1}, {"", "0", "", "1"}, ""},
        // A tree 17 deep: one pass of the length limit.
        Example{"Fibonacci",
                {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584},
                {16, 16, 16, 16, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
                {},
                "17"}),
    [](const ::testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

TEST(Huffman, FewerThanTwoSymbolsGiveTheSymbolWithNoLengths) {
  Built none = build({0, 0, 0});
  EXPECT_EQ(none.root, 0u);
  EXPECT_EQ(none.lengths, (std::vector<int>{0, 0, 0}));

  // The code array is checked directly: the only symbol's code is 0.
  std::vector<uint16_t> frequency = {0, 0, 9, 0, 0, 0, 0};
  std::vector<uint8_t> lengths(4, 5);
  std::vector<uint16_t> codes(4, 0xFFFF);
  test::RecordingSink console;
  HuffmanWorkspace work;
  // With a single used symbol the result is that symbol's own index, 2, which is below n = 4; a
  // real tree returns n or more. The build helper could not show the code, since it drops the bits
  // of a symbol with length 0.
  EXPECT_EQ(buildHuffmanCode(work, console, 4, frequency.data(), lengths.data(), codes.data()), 2u);
  EXPECT_EQ(lengths, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(codes[2], 0);
}

TEST(Huffman, DeepTreesNeedSeveralPassesOfTheLimit) {
  // 22 Fibonacci counts among 510 symbols: a tree 21 deep. Every pass of the limit prints "17",
  // and the lengths still make a complete code.
  std::vector<uint16_t> counts(510, 0);
  uint16_t a = 1;
  uint16_t b = 1;
  // The counts run 1, 1, 2, 3 and so on up to 17711. Their sum is 46367, so even the total at the
  // root fits in 16 bits; two more terms would overflow it.
  for (int i = 0; i < 22; ++i) {
    counts[i] = a;
    a = static_cast<uint16_t>(a + b);
    std::swap(a, b);
  }
  const Built built = build(counts);
  EXPECT_EQ(kraftSum(built.lengths), 65536u);
  // Each pass adds two characters, so four or more mean at least two passes.
  EXPECT_GE(built.errors.size(), 4u);
  EXPECT_EQ(built.errors.size() % 2, 0u);
  for (size_t i = 0; i < built.errors.size(); i += 2) EXPECT_EQ(built.errors.substr(i, 2), "17");
}

}  // namespace
}  // namespace torva::lzh
