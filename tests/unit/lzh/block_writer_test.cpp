#include "lzh/block_writer.h"

#include <gtest/gtest.h>

#include "unit/lzh/recording_sink.h"

#include <memory>
#include <string>
#include <vector>

#include "unit/lzh/bit_capture.h"

namespace torva::lzh {
namespace {

using test::bits;
using test::bitString;
using test::MemorySink;
using test::padded;

// A bit writer into memory with no size limit in the way.
struct Capture {
  Capture() { writer.start(sink, unlimited); }
  std::string finish() {
    writer.padToByte();
    writer.drain();
    return bitString(sink.data);
  }
  MemorySink sink;
  const uint32_t unlimited = 0xFFFFFFFF;
  BitWriter writer;
};

// A code-length code in which symbol i is sent as i in 5 bits, so streams read by eye.
struct FiveBitCode {
  FiveBitCode() {
    for (int i = 0; i < CODE_LENGTH_SYMBOLS; ++i) {
      lengths[i] = 5;
      codes[i] = static_cast<uint16_t>(i);
    }
  }
  uint8_t lengths[CODE_LENGTH_SYMBOLS];
  uint16_t codes[CODE_LENGTH_SYMBOLS];
};

struct ZeroRun {
  unsigned zeros;                         // zero lengths before one length of 1
  const char* form;                       // the run as code-length symbols and extra bits
  std::vector<uint16_t> runSymbolCounts;  // counts of code-length symbols 0, 1, 2
};

class ZeroRuns : public ::testing::TestWithParam<ZeroRun> {};

TEST_P(ZeroRuns, TakeTheirForm) {
  const ZeroRun& run = GetParam();
  std::vector<uint8_t> lengths(LITERAL_LENGTH_SYMBOLS, 0);
  lengths[run.zeros] = 1;
  Capture capture;
  FiveBitCode code;
  writeSymbolLengths(capture.writer, lengths.data(), code.lengths, code.codes);
  std::string expected;
  for (int b = 8; b >= 0; --b) expected.push_back(((run.zeros + 1) >> b) & 1 ? '1' : '0');
  expected += bits(run.form) + "00011";  // the length 1 is symbol 3
  const std::string written = capture.finish();
  EXPECT_EQ(written.substr(0, expected.size()), expected);
  EXPECT_EQ(written.find('1', expected.size()), std::string::npos);

  uint16_t frequency[CODE_LENGTH_SYMBOLS];
  countCodeLengthFrequencies(lengths.data(), frequency);
  std::vector<uint16_t> counted(frequency, frequency + CODE_LENGTH_SYMBOLS);
  std::vector<uint16_t> expectedCounts = run.runSymbolCounts;
  expectedCounts.resize(CODE_LENGTH_SYMBOLS, 0);
  expectedCounts[3] = 1;
  EXPECT_EQ(counted, expectedCounts);
}

INSTANTIATE_TEST_SUITE_P(Table, ZeroRuns,
                         ::testing::Values(ZeroRun{0, "", {0, 0, 0}},
                                           ZeroRun{1, "00000", {1, 0, 0}},
                                           ZeroRun{2, "00000 00000", {2, 0, 0}},
                                           ZeroRun{3, "00001 0000", {0, 1, 0}},
                                           ZeroRun{18, "00001 1111", {0, 1, 0}},
                                           ZeroRun{19, "00000 00001 1111", {1, 1, 0}},
                                           ZeroRun{20, "00010 000000000", {0, 0, 1}},
                                           ZeroRun{509, "00010 111101001", {0, 0, 1}}));

TEST(BlockWriter, LengthsAfterTheLastUsedSymbolAreNotDescribed) {
  std::vector<uint8_t> lengths(LITERAL_LENGTH_SYMBOLS, 0);
  lengths[0] = 2;
  lengths[1] = 16;
  Capture capture;
  FiveBitCode code;
  writeSymbolLengths(capture.writer, lengths.data(), code.lengths, code.codes);
  EXPECT_EQ(capture.finish(), padded("000000010 00100 10010"));
}

struct SmallCode {
  const char* name;
  std::vector<uint8_t> lengths;
  int countWidth;
  int specialIndex;
  const char* form;
};

class SmallLengths : public ::testing::TestWithParam<SmallCode> {};

TEST_P(SmallLengths, TakeTheirForm) {
  const SmallCode& code = GetParam();
  Capture capture;
  writeSmallLengths(capture.writer, code.lengths.data(), static_cast<int>(code.lengths.size()),
                    code.countWidth, code.specialIndex);
  const std::string expected = bits(code.form);
  const std::string written = capture.finish();
  EXPECT_EQ(written.substr(0, expected.size()), expected);
  EXPECT_LT(written.size() - expected.size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SmallLengths,
    ::testing::Values(
        // Lengths 7 and 16 as one bits and a closing zero.
        SmallCode{"LongLengths",
                  {16, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  4,
                  -1,
                  "0011 1111111111110 001 1110"},
        // Only symbols 0 to 2 described: the skip field after the third length is 3.
        SmallCode{"SkipPastTheEnd",
                  {2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  5,
                  3,
                  "00011 010 010 010 11"},
        SmallCode{"SkipTwoZeros",
                  {3, 3, 3, 0, 0, 5, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  5,
                  3,
                  "00111 011 011 011 10 101 1110"},
        SmallCode{"SkipNone",
                  {3, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  5,
                  3,
                  "01000 011 011 011 00 011 011 011 011 011"},
        // Without a special index nothing is skipped.
        SmallCode{"NoSpecialIndex",
                  {1, 2, 3, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0},
                  4,
                  -1,
                  "0110 001 010 011 000 000 011"}),
    [](const ::testing::TestParamInfo<SmallCode>& info) { return std::string(info.param.name); });

TEST(BlockWriter, DistanceValuesSendTheirBitCountThenTheBitsBelowTheLeadingOne) {
  // Distance code in which bit count c is sent as c in 4 bits.
  uint8_t lengths[DISTANCE_SYMBOLS];
  uint16_t codes[DISTANCE_SYMBOLS];
  for (int c = 0; c < DISTANCE_SYMBOLS; ++c) {
    lengths[c] = 4;
    codes[c] = static_cast<uint16_t>(c);
  }
  struct Case {
    unsigned value;
    const char* form;
  };
  for (const Case& c : {Case{0, "0000"}, Case{1, "0001"}, Case{2, "0010 0"}, Case{3, "0010 1"},
                        Case{8190, "1101 111111111110"}, Case{4096, "1101 000000000000"}}) {
    Capture capture;
    writeDistance(capture.writer, c.value, lengths, codes);
    const std::string expected = bits(c.form);
    const std::string written = capture.finish();
    EXPECT_EQ(written.substr(0, expected.size()), expected) << c.value;
    EXPECT_LT(written.size() - expected.size(), 8u) << c.value;
  }
}

// A block writer on the heap (its buffers are large) writing into memory.
struct Blocks {
  Blocks() { writer->start(sink, unlimited, console); }
  std::string finish() {
    writer->finish();
    return bitString(sink.data);
  }
  MemorySink sink;
  const uint32_t unlimited = 0xFFFFFFFF;
  test::RecordingSink console;
  std::unique_ptr<BlockWriter> writer = std::make_unique<BlockWriter>();
};

TEST(BlockWriter, SingleLiteralBlockSendsNoSymbolBits) {
  Blocks blocks;
  for (int i = 0; i < 5; ++i) blocks.writer->queueSymbol('A', 0);
  // Size 5; literal/length code: 5, 5, 9 bits 0 and 9 bits 65; distance code 4 bits 0, 4 bits 0.
  EXPECT_EQ(blocks.finish(), padded("0000000000000101 00000 00000 000000000 001000001 0000 0000"));
}

TEST(BlockWriter, SingleMatchSymbolStillSendsItsDistance) {
  Blocks blocks;
  for (int i = 0; i < 3; ++i) blocks.writer->queueSymbol(509, 5);
  // Distance value 5 has 3 bits: the distance code is the single symbol 3, and each match sends
  // the two bits below the leading one.
  EXPECT_EQ(blocks.finish(),
            padded("0000000000000011 00000 00000 000000000 111111101 0000 0011 01 01 01"));
}

TEST(BlockWriter, CodeLengthCodeWithOneSymbol) {
  Blocks blocks;
  for (int i = 0; i < 256; ++i) blocks.writer->queueSymbol(static_cast<unsigned>(i), 0);
  const std::string written = blocks.finish();
  // 256 literals of length 8: code-length symbol 10 alone, count 256, no bits for the lengths.
  const std::string head = bits("0000000100000000 00000 01010 100000000 0000 0000");
  ASSERT_EQ(written.size(), padded(head + std::string(256 * 8, '0')).size());
  EXPECT_EQ(written.substr(0, head.size()), head);
  for (int i = 0; i < 256; ++i) {
    std::string code;
    for (int b = 7; b >= 0; --b) code.push_back((i >> b) & 1 ? '1' : '0');
    EXPECT_EQ(written.substr(head.size() + 8 * i, 8), code);
  }
}

TEST(BlockWriter, FullBufferFlushesBeforeTheFirstSymbolOfANewGroup) {
  // Groups of eight literals take 9 bytes; the group that would start at 16362 (past 16360)
  // opens a new block, so the first block holds 1818 groups.
  Blocks blocks;
  for (int i = 0; i < 14545; ++i) blocks.writer->queueSymbol(static_cast<unsigned>(i % 7), 0);
  const std::string written = blocks.finish();
  EXPECT_EQ(written.substr(0, 16), bits("0011100011010000"));  // 14544
  // The second block is the one literal 14544 % 7 = 5 alone, followed only by padding.
  const std::string tail = bits("0000000000000001 00000 00000 000000000 000000101 0000 0000");
  const size_t at = written.rfind(tail);
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(written.size() - at - tail.size(), 8u);
  EXPECT_EQ(written.find('1', at + tail.size()), std::string::npos);
}

TEST(BlockWriter, MatchesFlushAtTheSameBufferPosition) {
  // Eight matches take 25 bytes: a group may start at 16350 but not at 16375.
  Blocks blocks;
  for (int i = 0; i < 655 * 8 + 1; ++i) blocks.writer->queueSymbol(256 + (i % 3), 7);
  const std::string written = blocks.finish();
  EXPECT_EQ(written.substr(0, 16), bits("0001010001111000"));  // 5240 = 655 groups of eight
}

}  // namespace
}  // namespace torva::lzh
