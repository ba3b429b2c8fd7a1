#include "lzh/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lzh/codec_context.h"
#include "member_fixture.h"

namespace torva::lzh {
namespace {

using fixture::BitPacker;
using fixture::Block;
using fixture::Bytes;

// Decodes `size` bytes of the stream in pieces of 8192, as extraction does, up to the first
// error (its message in `fatal`).
struct Decoded {
  Bytes bytes;
  std::string fatal;
};

Decoded decode(const Bytes& stream, size_t size) {
  auto codec = fixture::readingContext(stream);
  codec->packedSize = static_cast<uint32_t>(stream.size());
  Decoded result;
  startDecoding(*codec);
  for (size_t done = 0; done < size;) {
    size_t n = std::min(size - done, WINDOW_SIZE);
    decodeBytes(*codec, n);
    if (codec->error != CodecError::None) {
      result.fatal = codecErrorMessage(codec->error);
      break;
    }
    result.bytes.insert(result.bytes.end(), codec->decoder.piece(), codec->decoder.piece() + n);
    done += n;
  }
  return result;
}

// Puts literals and copies into `out` with `block`'s codes, and the bytes they decode to (a copy
// from before the first byte reads zeros) into `expected`.
struct SymbolWriter {
  Block& block;
  BitPacker& out;
  Bytes& expected;
  void literal(uint8_t b) {
    block.putSymbol(out, b);
    expected.push_back(b);
  }
  void copy(unsigned length, unsigned distance) {
    block.putCopy(out, length, distance);
    for (unsigned i = 0; i < length; ++i) {
      const size_t at = expected.size();
      expected.push_back(at > distance ? expected[at - distance - 1] : 0);
    }
  }
};

// A block header with single-symbol codes: every symbol is `literal`, taking no bits.
void singleSymbolBlock(BitPacker& out, uint32_t sizeField, unsigned literal) {
  out.put(sizeField, 16);
  out.put(0, 5);
  out.put(0, 5);  // code-length code: only symbol 0
  out.put(0, 9);
  out.put(literal, 9);
  out.put(0, 4);
  out.put(0, 4);
}

TEST(Decoder, SingleSymbolLiteralCodeTakesNoBits) {
  BitPacker out;
  singleSymbolBlock(out, 5, 65);
  singleSymbolBlock(out, 3, 'z');
  Decoded d = decode(out.bytes(), 8);
  EXPECT_EQ(d.fatal, "");
  EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), "AAAAAzzz");
}

TEST(Decoder, BlockSizeFieldZeroHolds65536Symbols) {
  BitPacker out;
  singleSymbolBlock(out, 0, 'x');
  singleSymbolBlock(out, 1, 'y');
  Decoded d = decode(out.bytes(), 65537);
  ASSERT_EQ(d.bytes.size(), 65537u);
  EXPECT_EQ(std::count(d.bytes.begin(), d.bytes.end(), 'x'), 65536);
  EXPECT_EQ(d.bytes.back(), 'y');
}

TEST(Decoder, CopiesRepeatAndReachBackThroughTheWindow) {
  Block block = fixture::fullBlock(0);
  BitPacker out;
  std::vector<std::pair<unsigned, unsigned>> copies;  // symbols and copies, in order
  Bytes expected;
  auto literal = [&](uint8_t b) {
    block.putSymbol(out, b);
    expected.push_back(b);
  };
  auto copy = [&](unsigned length, unsigned distance) {
    block.putCopy(out, length, distance);
    for (unsigned i = 0; i < length; ++i)
      expected.push_back(expected[expected.size() - distance - 1]);
  };
  // Count symbols first: the block size is the number of literal and copy symbols.
  std::vector<std::function<void()>> steps;
  steps.push_back([&] { literal('a'); });
  steps.push_back([&] { literal('b'); });
  steps.push_back([&] { copy(3, 0); });    // symbol 256, distance 0: "bbb"
  steps.push_back([&] { copy(5, 1); });    // overlapping: "bbbbb"
  steps.push_back([&] { copy(256, 2); });  // symbol 509 copies 256 bytes
  for (int i = 0; i < 40; ++i) {
    steps.push_back([&, i] { literal(static_cast<uint8_t>('A' + i % 26)); });
  }
  steps.push_back([&] { copy(40, 39); });    // long, non-overlapping
  steps.push_back([&] { copy(100, 300); });  // reaches back past the copies
  block.sizeField = static_cast<uint32_t>(steps.size());
  block.writeHeader(out);
  for (auto& step : steps) step();
  Decoded d = decode(out.bytes(), expected.size());
  EXPECT_EQ(d.fatal, "");
  EXPECT_EQ(d.bytes, expected);
  EXPECT_EQ(std::string(expected.begin(), expected.begin() + 10), "abbbbbbbbb");
}

TEST(Decoder, CopyStraddlingTwoPiecesAndLongMembers) {
  // 8190 literals, then a copy of 10 from distance value 99 that crosses into the second piece,
  // then copies with the largest distances, across blocks; 8193 bytes decode as 8192 + 1.
  Bytes expected;
  BitPacker out;
  Block block = fixture::fullBlock(0);
  std::vector<std::function<void()>> steps;
  SymbolWriter write{block, out, expected};
  auto literal = [&](uint8_t b) { write.literal(b); };
  auto copy = [&](unsigned length, unsigned distance) { write.copy(length, distance); };
  Bytes text = fixture::sampleData(8190, 11);
  for (size_t i = 0; i < text.size(); ++i) steps.push_back([&, i] { literal(text[i]); });
  steps.push_back([&] { copy(10, 99); });
  steps.push_back([&] { copy(256, 8191); });
  steps.push_back([&] { copy(200, 4096); });
  steps.push_back([&] { literal('Q'); });
  block.sizeField = static_cast<uint32_t>(steps.size() - 3);  // last three in a second block
  block.writeHeader(out);
  for (size_t i = 0; i < steps.size() - 3; ++i) steps[i]();
  Block second = fixture::fullBlock(3);
  for (size_t s = 0; s < 256; ++s) second.symbolLengths[s] = s < 2 ? 8 : 9;
  second.writeHeader(out);
  block = second;
  for (size_t i = steps.size() - 3; i < steps.size(); ++i) steps[i]();

  Decoded d = decode(out.bytes(), expected.size());
  EXPECT_EQ(d.fatal, "");
  EXPECT_EQ(d.bytes, expected);

  // The same stream cut at 8193 bytes: two pieces of 8192 and 1.
  Decoded cut = decode(out.bytes(), 8193);
  EXPECT_EQ(cut.bytes, Bytes(expected.begin(), expected.begin() + 8193));
}

TEST(Decoder, CopiesOfEveryShortDistanceAndLengthGiveTheBytesOfAByteByByteCopy) {
  // The copy moves 16, 8 or 1 bytes at a time by how far back it reads, and may write past its
  // end: every distance around those steps with every length around them, some crossing from one
  // piece into the next, each followed by a literal that the next copy may read.
  Block block = fixture::fullBlock(0);
  BitPacker out;
  Bytes expected;
  std::vector<std::function<void()>> steps;
  SymbolWriter write{block, out, expected};
  auto literal = [&](uint8_t b) { write.literal(b); };
  auto copy = [&](unsigned length, unsigned distance) { write.copy(length, distance); };
  const Bytes text = fixture::sampleData(300, 5);
  for (size_t i = 0; i < text.size(); ++i) steps.push_back([&, i] { literal(text[i]); });
  const unsigned distances[] = {0, 1, 2, 6, 7, 8, 9, 14, 15, 16, 17, 31, 100, 8190, 8191};
  const unsigned lengths[] = {3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 255, 256};
  for (int round = 0; round < 3; ++round) {
    for (unsigned distance : distances) {
      for (unsigned length : lengths) {
        steps.push_back([&, length, distance] { copy(length, distance); });
        steps.push_back([&, round] { literal(static_cast<uint8_t>('a' + round)); });
      }
    }
  }
  block.sizeField = static_cast<uint32_t>(steps.size());
  ASSERT_LT(steps.size(), 65536u);
  block.writeHeader(out);
  for (auto& step : steps) step();
  ASSERT_GT(expected.size(), 4 * WINDOW_SIZE);
  Decoded d = decode(out.bytes(), expected.size());
  EXPECT_EQ(d.fatal, "");
  EXPECT_EQ(d.bytes, expected);
}

TEST(Decoder, CopyFromBeforeTheFirstByteReadsZeros) {
  Block block = fixture::fullBlock(2);
  BitPacker out;
  block.writeHeader(out);
  block.putSymbol(out, 'k');
  block.putCopy(out, 4, 2);  // two bytes before the start, then 'k', then the first copied 0
  Decoded d = decode(out.bytes(), 5);
  EXPECT_EQ(d.bytes, (Bytes{'k', 0, 0, 'k', 0}));
}

// A one-block stream whose code-length code has lengths 2, 2, 2 for symbols 0-2, the 2-bit
// zero field `zeros`, then two lengths of 3 ("110" and "111"). The literal lengths of 'A' and
// onward are given as code-length symbols, so they decode right only when the two lengths of 3
// land at the positions after the run. The literals then follow, each with its 3- or 4-bit code.
Bytes zeroFieldStream(unsigned zeros, const std::vector<unsigned>& lengthSymbols,
                      const std::vector<std::pair<uint32_t, unsigned>>& literalCodes) {
  BitPacker out;
  out.put(static_cast<uint32_t>(literalCodes.size()), 16);
  out.put(5 + zeros, 5);
  for (int i = 0; i < 3; ++i) out.putLength(2);
  out.put(zeros, 2);
  out.putLength(3);
  out.putLength(3);
  out.put(65 + static_cast<uint32_t>(lengthSymbols.size()), 9);
  out.put(0b10, 2);  // symbol 2: a run of 20 + 45 = 65 zeros
  out.put(45, 9);
  for (unsigned symbol : lengthSymbols) out.put(symbol == 3 + zeros ? 0b110 : 0b111, 3);
  out.put(0, 4);
  out.put(0, 4);  // distance code: the single symbol 0
  for (auto [code, bits] : literalCodes) out.put(code, bits);
  return out.bytes();
}

TEST(Decoder, ZeroFieldAfterTheThirdCodeLength) {
  // Field 2: positions 3 and 4 are zero, the lengths go to symbols 5 and 6 (literal lengths 3
  // and 4): six literals of 3 bits and four of 4 bits.
  Decoded run = decode(zeroFieldStream(2, {5, 5, 5, 5, 5, 5, 6, 6, 6, 6},
                                       {{0, 3}, {5, 3}, {12, 4}, {15, 4}, {1, 3}}),
                       5);
  EXPECT_EQ(run.fatal, "");
  EXPECT_EQ(std::string(run.bytes.begin(), run.bytes.end()), "AFGJB");
  // Field 0: the lengths go to symbols 3 and 4 (literal lengths 1 and 2).
  Decoded none = decode(zeroFieldStream(0, {3, 4, 4}, {{0b11, 2}, {0, 1}, {0b10, 2}}), 3);
  EXPECT_EQ(none.fatal, "");
  EXPECT_EQ(std::string(none.bytes.begin(), none.bytes.end()), "CAB");
}

TEST(Decoder, ListsPassingTheirEndAndBadSingleValuesAreBadTables) {
  struct Case {
    const char* what;
    std::function<void(BitPacker&)> write;
  };
  // The code-length code of fixture::Block, then the literal list from `count` on.
  auto lengthCode = [](BitPacker& out) {
    out.put(1, 16);
    out.put(19, 5);
    for (int i = 0; i < 19; ++i) {
      out.putLength(i < 13 ? 4 : 5);
      if (i == 2) out.put(0, 2);
    }
  };
  const std::vector<Case> cases = {
      {"code-length count 20",
       [](BitPacker& out) {
         out.put(1, 16);
         out.put(20, 5);
       }},
      {"code-length single value 19",
       [](BitPacker& out) {
         out.put(1, 16);
         out.put(0, 5);
         out.put(19, 5);
       }},
      {"code length above 16",
       [](BitPacker& out) {
         out.put(1, 16);
         out.put(1, 5);
         out.put(0b1111111111, 10);  // 111 and seven ones: 17
         out.put(0, 1);
       }},
      {"code-length list all zero",
       [](BitPacker& out) {
         out.put(1, 16);
         out.put(2, 5);
         out.putLength(0);
         out.putLength(0);
       }},
      {"literal count 511",
       [&](BitPacker& out) {
         lengthCode(out);
         out.put(511, 9);
       }},
      {"literal single value 510",
       [](BitPacker& out) {
         out.put(1, 16);
         out.put(0, 5);
         out.put(0, 5);
         out.put(0, 9);
         out.put(510, 9);
       }},
      {"zero run past entry 509",
       [&](BitPacker& out) {
         lengthCode(out);
         out.put(510, 9);
         // Code-length symbol 2 ("0010" in the 4-bit codes) with 9 bits: 20 + 491 = 511 zeros.
         out.put(2, 4);
         out.put(491, 9);
       }},
      {"distance count 15",
       [](BitPacker& out) {
         out.put(1, 16);
         out.put(0, 5);
         out.put(0, 5);
         out.put(0, 9);
         out.put(65, 9);
         out.put(15, 4);
       }},
      {"distance single value 14",
       [](BitPacker& out) {
         out.put(1, 16);
         out.put(0, 5);
         out.put(0, 5);
         out.put(0, 9);
         out.put(65, 9);
         out.put(0, 4);
         out.put(14, 4);
       }},
  };
  for (const Case& c : cases) {
    BitPacker out;
    c.write(out);
    out.put(0xFFFFFFFF, 32);
    EXPECT_EQ(decode(out.bytes(), 1).fatal, "Bad table") << c.what;
  }
  // The last two limits themselves are accepted.
  BitPacker fine;
  fine.put(1, 16);
  fine.put(0, 5);
  fine.put(18, 5);
  fine.put(0, 9);
  fine.put(509, 9);
  fine.put(0, 4);
  fine.put(13, 4);
  EXPECT_EQ(decode(fine.bytes(), 1).fatal, "");
}

TEST(Decoder, ArbitraryInputNeverEscapesItsBuffers) {
  // Random streams decode to something or end with "Bad table"; the sanitizer build checks that
  // nothing is read or written out of bounds.
  uint32_t x = 12345;
  for (int round = 0; round < 200; ++round) {
    Bytes stream(64 + round * 3);
    for (auto& b : stream) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 24);
    }
    // Mostly small, valid-looking block heads now and then.
    if (round % 2 == 0) stream[2] = static_cast<uint8_t>(stream[2] & 0x9F);
    Decoded d = decode(stream, 20000);
    if (!d.fatal.empty()) {
      EXPECT_EQ(d.fatal, "Bad table");
    } else {
      EXPECT_EQ(d.bytes.size(), 20000u);
    }
  }
}

}  // namespace
}  // namespace torva::lzh
