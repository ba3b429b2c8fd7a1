// How the parallel parse goes on each corpus at each worker count: wall and CPU time of the
// encoding (medians of the rounds) and what the parse did (joins, chunks parsed again, given up).
// Run under taskset to see the machine's share:
//
//   taskset -c 0-3 build/bench/spread_report [ROUNDS [WORKERS...]]
//
// WORKERS are the worker counts to run, 0 for the automatic choice (default: 1 0 2 3 4 6 8).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "lzh/block_writer.h"
#include "lzh/match_search.h"
#include "platform/processors.h"
#include "unit/lzh/bit_capture.h"
#include "unit/lzh/memory_source.h"
#include "unit/lzh/recording_sink.h"

namespace {

using torva::lzh::BlockWriter;
using torva::lzh::MatchSearch;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  const unsigned processors = torva::platform::usableProcessors();
  std::vector<unsigned> counts = {1, 0, 2, 3, 4, 6, 8};
  if (argc > 2) {
    counts.clear();
    for (int i = 2; i < argc; ++i) counts.push_back(static_cast<unsigned>(std::atoi(argv[i])));
  }
  std::printf("processors: %u\n", processors);
  std::printf("%-6s %7s %9s %9s %5s %6s %7s %9s\n", "corpus", "workers", "wall (ms)", "cpu (ms)",
              "joins", "redone", "resumed", "abandoned");
  for (auto kind : torva::bench::comparedKinds()) {
    const std::vector<uint8_t> input = torva::bench::makeCorpus(kind);
    // 0: the automatic choice.
    for (unsigned workers : counts) {
      auto search = std::make_unique<MatchSearch>();
      auto blocks = std::make_unique<BlockWriter>();
      search->setParallelism(workers, 256 * 1024, 64 * 1024);
      search->useProcessors(processors);
      std::vector<double> wall;
      std::vector<double> cpu;
      MatchSearch::ParallelReport report;
      for (int round = 0; round < rounds; ++round) {
        torva::lzh::test::MemorySink sink;
        torva::lzh::test::RecordingSink console;
        uint32_t limit = 0xFFFFFFFF;
        torva::lzh::test::MemorySource source(input);
        blocks->start(sink, limit, console);
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        search->encodeSource(source, *blocks, console, false);
        const auto t1 = std::chrono::steady_clock::now();
        cpu.push_back(cpuSeconds() - cpu0);
        wall.push_back(std::chrono::duration<double>(t1 - t0).count());
        report = search->lastParallelReport();
      }
      std::printf("%-6s %7s %9.2f %9.2f %5u %6u %7u %9s\n", torva::bench::corpusName(kind).c_str(),
                  workers == 0 ? "auto" : std::to_string(workers).c_str(), median(wall) * 1e3,
                  median(cpu) * 1e3, report.joins, report.redone, report.resumed,
                  report.abandoned ? "yes" : "no");
    }
  }
  return 0;
}
