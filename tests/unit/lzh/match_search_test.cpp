#include "lzh/match_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/bench_corpus.h"
#include "unit/lzh/adversarial_inputs.h"
#include "unit/lzh/bit_capture.h"
#include "unit/lzh/memory_source.h"
#include "unit/lzh/recording_sink.h"
#include "unit/lzh/symbol_stream.h"
#include "unit/lzh/writer_corpus.h"

namespace torva::lzh {
namespace {

using test::Symbol;

using test::MemorySource;

struct Encoded {
  std::vector<Symbol> symbols;
  std::vector<unsigned> blockSizes;
  std::string dots;
};

// Encodes `input` with no size limit in the way and reads the symbols back from the stream.
Encoded encode(const std::vector<uint8_t>& input) {
  auto search = std::make_unique<MatchSearch>();
  auto blocks = std::make_unique<BlockWriter>();
  test::MemorySink sink;
  const uint32_t unlimited = 0xFFFFFFFF;
  test::RecordingSink console;
  MemorySource source(input);
  blocks->start(sink, unlimited, console);
  search->encodeSource(source, *blocks, console, true);
  test::SymbolStream stream(sink.data);
  stream.parse();
  return {stream.symbols, stream.blockSizes, console.err};
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<Symbol> literals(const std::string& text) {
  std::vector<Symbol> out;
  for (unsigned char c : text) out.push_back({c, 0});
  return out;
}

std::vector<Symbol> operator+(std::vector<Symbol> a, const std::vector<Symbol>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Symbol match(unsigned length, unsigned distance) { return {length + 253, distance - 1}; }

TEST(MatchSearch, RunOfOneValueIsALiteralThenLongestMatchesAtDistanceOne) {
  const Encoded encoded = encode(std::vector<uint8_t>(1000, 'a'));
  // 1 + 3 * 256 + 231 bytes.
  EXPECT_EQ(
      encoded.symbols,
      (std::vector<Symbol>{{'a', 0}, match(256, 1), match(256, 1), match(256, 1), match(231, 1)}));
}

TEST(MatchSearch, LongerMatchAtTheNextPositionWins) {
  // At "abcde" the match is "abc" (3); one later "bcde" matches 4: a literal, then the 4.
  const Encoded encoded = encode(bytesOf("abcQbcdeRabcdeS"));
  EXPECT_EQ(encoded.symbols,
            literals("abcQbcdeRa") + std::vector<Symbol>{match(4, 6)} + literals("S"));
}

TEST(MatchSearch, EqualLengthsSendTheEarlierMatch) {
  const Encoded encoded = encode(bytesOf("abcQbcdRabcdS"));
  EXPECT_EQ(encoded.symbols,
            literals("abcQbcdR") + std::vector<Symbol>{match(3, 8)} + literals("dS"));
}

TEST(MatchSearch, MatchesStopAtTheEndOfTheInput) {
  // The bytes after the input's end (zeros) would continue the match: it is cut to 4.
  std::vector<uint8_t> input = bytesOf("abcd");
  input.insert(input.end(), 4, 0);
  input.insert(input.end(), {'a', 'b', 'c', 'd'});
  const Encoded encoded = encode(input);
  const std::vector<Symbol> expected =
      literals("abcd") + std::vector<Symbol>{{0, 0}, match(3, 1), match(4, 8)};
  EXPECT_EQ(encoded.symbols, expected);
}

TEST(MatchSearch, FarthestDistanceReachesAcrossTheWindowSlide) {
  // Byte pairs counting up repeat no three-byte string, so the only match is the copy of the
  // first 20 bytes, 8191 bytes back, found after the window has slid once.
  std::vector<uint8_t> input;
  for (unsigned i = 0; input.size() < 8191; ++i) {
    input.push_back(static_cast<uint8_t>(i >> 8));
    input.push_back(static_cast<uint8_t>(i));
  }
  input.resize(8191);
  const std::vector<uint8_t> head(input.begin(), input.begin() + 20);
  input.insert(input.end(), head.begin(), head.end());
  const Encoded encoded = encode(input);
  ASSERT_EQ(encoded.symbols.size(), 8192u);
  EXPECT_EQ(encoded.symbols.back(), match(20, 8191));
  EXPECT_EQ(encoded.symbols.back().distance, 8190u);
  EXPECT_EQ(encoded.dots, ".");
}

TEST(MatchSearch, ProgressDotsCountWholeWindowTurns) {
  for (size_t size : {size_t{0}, size_t{8191}, size_t{8192}, size_t{3 * 8192 + 5}}) {
    const Encoded encoded = encode(std::vector<uint8_t>(size, 'x'));
    EXPECT_EQ(encoded.dots, std::string(size / 8192, '.')) << size;
  }
}

// The parallel parse against the serial one: the same bytes, the same progress dots and the same
// point of giving up, with the output limited as the member writer limits it (by the count of
// input bytes read, which the parallel parse reads ahead) or not at all.
struct Written {
  std::vector<uint8_t> bytes;
  std::string dots;
  bool incompressible;
  MatchSearch::ParallelReport report;
};

// Counts the bytes read into the output limit, as the member writer does.
class CountingSource final : public ByteSource {
 public:
  CountingSource(const std::vector<uint8_t>& bytes, uint32_t& count)
      : source_(bytes), count_(count) {}
  size_t read(uint8_t* buffer, size_t n) override {
    const size_t got = source_.read(buffer, n);
    count_ += static_cast<uint32_t>(got);
    return got;
  }

 private:
  MemorySource source_;
  uint32_t& count_;
};

struct Spreading {
  bool probe = true;
  unsigned processors = 16;
  unsigned fewApart = MatchSearch::FEW_APART;
  size_t meetWithin = MatchSearch::MEET_WITHIN;
};

Written encodeWith(const std::vector<uint8_t>& input, unsigned workers, bool limited,
                   Spreading spreading = {}) {
  auto search = std::make_unique<MatchSearch>();
  auto blocks = std::make_unique<BlockWriter>();
  search->setParallelism(workers, 0, 0, spreading.probe, spreading.fewApart);
  search->useProcessors(spreading.processors);
  search->setMeetingDistance(spreading.meetWithin);
  test::MemorySink sink;
  test::RecordingSink console;
  uint32_t limit = limited ? 0 : 0xFFFFFFFF;
  CountingSource source(input, limit);
  blocks->start(sink, limit, console);
  search->encodeSource(source, *blocks, console, true);
  return {sink.data, console.err, blocks->bits().incompressible(), search->lastParallelReport()};
}

// Text with every fourth 64-byte piece taken from code instead.
std::vector<uint8_t> textWithCode(size_t size, uint32_t seed) {
  const std::vector<uint8_t> text = corpus::text(size, seed);
  const std::vector<uint8_t> code = corpus::optionRom(size, seed);
  std::vector<uint8_t> out(text);
  for (size_t i = 0; i < size; i += 4 * 64) {
    std::copy_n(code.begin() + static_cast<std::ptrdiff_t>(i), std::min<size_t>(64, size - i),
                out.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return out;
}

TEST(MatchSearch, ParallelParseWritesTheSerialStream) {
  std::vector<uint8_t> runs = corpus::optionRom(60000, 31);
  runs.insert(runs.end(), 90000, 0xFF);
  const std::vector<uint8_t> more = corpus::tables(80000, 32);
  runs.insert(runs.end(), more.begin(), more.end());
  runs.insert(runs.end(), 70000, 0x00);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> inputs = {
      {"code", corpus::optionRom(400000, 33)},
      {"text", corpus::text(300000, 34)},
      {"runs", runs},
      {"random", corpus::randomBytes(300000, 35)},
      {"mixed", corpus::samples()[4].bytes},
      // Judged text: chunks that settle part way through, and chunks that never do.
      {"text with code", textWithCode(400000, 1)},
      // Judged binary, and given up by the probe.
      {"text with other code", textWithCode(400000, 3)},
  };
  unsigned accepted = 0;
  unsigned redone = 0;
  unsigned resumed = 0;
  unsigned resumedText = 0;
  unsigned abandoned = 0;
  for (const auto& [name, input] : inputs) {
    for (bool limited : {true, false}) {
      SCOPED_TRACE(testing::Message() << name << (limited ? " limited" : " unlimited"));
      const Written serial = encodeWith(input, 1, limited);
      EXPECT_EQ(serial.report.joins, 0u);
      for (unsigned workers : {2u, 4u}) {
        // Two processors leave no room for settling chunks ahead of the replay; without a
        // bound on how far apart a text chunk may start, every chunk is compared.
        constexpr unsigned ANY = 1u << 20;
        for (Spreading spreading : {Spreading{true, 16}, Spreading{false, 16}, Spreading{false, 2},
                                    Spreading{false, 16, ANY}, Spreading{false, 2, ANY}}) {
          const Written parallel = encodeWith(input, workers, limited, spreading);
          EXPECT_TRUE(parallel.bytes == serial.bytes)
              << workers << " workers, probe " << spreading.probe << ", " << spreading.processors
              << " processors, " << spreading.fewApart << " apart";
          EXPECT_EQ(parallel.dots, serial.dots);
          EXPECT_EQ(parallel.incompressible, serial.incompressible);
          accepted += parallel.report.joins - parallel.report.redone - parallel.report.resumed;
          redone += parallel.report.redone;
          resumed += parallel.report.resumed;
          if (parallel.report.text) resumedText += parallel.report.resumed;
          abandoned += parallel.report.abandoned ? 1 : 0;
        }
      }
    }
  }
  // Every way of going on after a chunk was taken: the next worker's chunk, the chunk parsed
  // again to its end or up to where the worker's dictionary caught up (in text too), and the
  // serial parse after a probe, or text chunks far apart, gave the workers up.
  EXPECT_GT(accepted, 0u);
  EXPECT_GT(redone, 0u);
  EXPECT_GT(resumed, 0u);
  EXPECT_GT(resumedText, 0u);
  EXPECT_GT(abandoned, 0u);
}

// A worker keeps its own parse path and, near each point where the replay may enter its chunk,
// every position's result until the paths entering there meet its own. Where they do not meet in
// time, the chunk is parsed again from the point reached, taken from a later entry point or not at
// all: still the serial stream.
TEST(MatchSearch, ParallelParseWritesTheSerialStreamWherePathsMeetLateOrNever) {
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> inputs = {
      {"code", corpus::optionRom(400000, 41)},
      {"text with code", textWithCode(400000, 1)},
  };
  unsigned redone = 0;
  unsigned taken = 0;
  for (const auto& [name, input] : inputs) {
    const Written serial = encodeWith(input, 1, true);
    // 0 never lets them meet; 300 only where they meet within 44 positions of the entry window.
    for (size_t meetWithin : {size_t{0}, size_t{300}}) {
      for (Spreading spreading : {Spreading{true, 16, MatchSearch::FEW_APART, meetWithin},
                                  Spreading{false, 3, MatchSearch::FEW_APART, meetWithin}}) {
        const Written parallel = encodeWith(input, 4, true, spreading);
        SCOPED_TRACE(testing::Message()
                     << name << ", meeting within " << meetWithin << ", probe " << spreading.probe);
        EXPECT_TRUE(parallel.bytes == serial.bytes);
        EXPECT_EQ(parallel.dots, serial.dots);
        if (meetWithin == 0 && !parallel.report.abandoned) {
          // No chunk after the first can be taken: the first chunk taken again ends the workers.
          EXPECT_EQ(parallel.report.joins, 1u);
          EXPECT_EQ(parallel.report.redone, 1u);
        }
        redone += parallel.report.redone;
        taken += parallel.report.joins - parallel.report.redone;
      }
    }
  }
  EXPECT_GT(redone, 0u);
  EXPECT_GT(taken, 0u);
}

// The inputs that the benchmarks time and those that drive the search into its rare paths, each
// spread over several worker counts, with and without the probe and with processors to spare or
// not: every parallel parse writes the serial stream.
struct SpreadInput {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
};

void PrintTo(const SpreadInput& input, std::ostream* out) { *out << input.name; }

class ParallelParseOf : public testing::TestWithParam<SpreadInput> {};

TEST_P(ParallelParseOf, WritesTheSerialStreamAtEveryWorkerCount) {
  const std::vector<uint8_t> input = GetParam().make();
  const Written serial = encodeWith(input, 1, true);
  for (unsigned workers : {2u, 3u, 5u, 8u}) {
    for (Spreading spreading : {Spreading{true, 16}, Spreading{false, 3}}) {
      const Written parallel = encodeWith(input, workers, true, spreading);
      EXPECT_TRUE(parallel.bytes == serial.bytes)
          << workers << " workers, probe " << spreading.probe << ", " << spreading.processors
          << " processors";
      EXPECT_EQ(parallel.dots, serial.dots);
      EXPECT_EQ(parallel.incompressible, serial.incompressible);
    }
  }
}

std::vector<uint8_t> benchCorpus(bench::CorpusKind kind) { return bench::makeCorpus(kind); }

INSTANTIATE_TEST_SUITE_P(
    Inputs, ParallelParseOf,
    testing::Values(
        SpreadInput{"BenchCode", [] { return benchCorpus(bench::CorpusKind::Code); }},
        SpreadInput{"BenchText", [] { return benchCorpus(bench::CorpusKind::Text); }},
        SpreadInput{"BenchMix", [] { return benchCorpus(bench::CorpusKind::BiosMix); }},
        SpreadInput{"BenchZeros", [] { return benchCorpus(bench::CorpusKind::Zeros); }},
        SpreadInput{"BenchRandom", [] { return benchCorpus(bench::CorpusKind::Random); }},
        SpreadInput{"Period2",
                    [] {
                      return corpus::repeated({0x90, 0xCC}, 300000);
                    }},
        SpreadInput{"Period256",
                    [] { return corpus::repeated(corpus::randomBytes(256, 5), 300000); }},
        SpreadInput{"Period300",
                    [] { return corpus::repeated(corpus::randomBytes(300, 6), 300000); }},
        SpreadInput{"Runs", [] { return corpus::runs(400000, 8); }},
        SpreadInput{"RunsOverOldData",
                    [] {
                      std::vector<uint8_t> out;
                      while (out.size() < 300000) {
                        const std::vector<uint8_t> piece = corpus::runsOverOldData();
                        out.insert(out.end(), piece.begin(), piece.end());
                      }
                      return out;
                    }},
        SpreadInput{"LongMatches", [] { return corpus::longMatches(400000, 9); }},
        SpreadInput{"Skewed", [] { return corpus::skewed(300000, 10); }}),
    [](const testing::TestParamInfo<SpreadInput>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torva::lzh
