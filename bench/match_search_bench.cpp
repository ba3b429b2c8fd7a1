// The match search alone, in process: the parse of each corpus file with the symbols counted
// instead of written, reported as positions per second (one position per input byte).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "corpus.h"
#include "lzh/match_search.h"
#include "unit/lzh/memory_source.h"

namespace {

using torva::bench::CorpusKind;

using torva::lzh::test::MemorySource;

void searchCorpus(benchmark::State& state, CorpusKind kind) {
  const std::vector<uint8_t> input = torva::bench::makeCorpus(kind);
  // One search object for all iterations, as one run of the tool keeps it for every member.
  auto search = std::make_unique<torva::lzh::MatchSearch>();
  torva::lzh::SymbolTally tally;
  for (auto _ : state) {
    MemorySource source(input);
    tally = {};
    search->tallySource(source, tally);
    benchmark::DoNotOptimize(tally);
  }
  if (tally.literals + tally.matchedBytes != input.size()) {
    state.SkipWithError("the parse does not cover the input");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
  state.counters["matches"] = static_cast<double>(tally.matches);
  state.counters["literals"] = static_cast<double>(tally.literals);
}

BENCHMARK_CAPTURE(searchCorpus, code, CorpusKind::Code)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchCorpus, text, CorpusKind::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchCorpus, mix, CorpusKind::BiosMix)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchCorpus, zeros, CorpusKind::Zeros)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchCorpus, random, CorpusKind::Random)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
