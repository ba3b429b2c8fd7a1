// Extraction throughput on the fixed corpus: each member archive, made by the tool's writer,
// is extracted to a file as the tool does it, and decoded in memory from its bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <memory>
#include <string>

#include "corpus.h"
#include "lzh/codec_context.h"
#include "lzh/member_decoder.h"
#include "image/member_files.h"
#include "platform/console.h"

namespace {

using torva::bench::CorpusKind;

// The corpus archives, made once per process in a temporary directory.
const std::string& corpusDirectory() {
  // The initializer runs on the first call only. Both benchmark functions call this before their
  // timing loops, so making the corpus is not timed.
  static const std::string dir = [] {
    // mkdtemp replaces the trailing X characters in place, so the string must be writable and
    // holds the real directory name afterwards.
    std::string path = (std::filesystem::temp_directory_path() / "torva-decode-bench-XXXXXX");
    if (mkdtemp(path.data()) == nullptr) std::abort();
    for (auto kind : torva::bench::corpusKinds()) {
      if (!torva::bench::writeCorpusFiles(kind, path)) std::abort();
    }
    return path;
  }();
  return dir;
}

// Times the whole way from archive file to output file. One codec context serves all iterations,
// which keeps its allocation out of the timing.
void extractCorpus(benchmark::State& state, CorpusKind kind) {
  const std::string& dir = corpusDirectory();
  const std::string archive = dir + "/" + torva::bench::corpusName(kind) + ".rom";
  const std::string output = dir + "/original.tmp";
  torva::platform::StringStream out;
  torva::platform::StringStream err;
  torva::platform::Console console(out, err, false);
  auto codec = std::make_unique<torva::lzh::CodecContext>();
  for (auto _ : state) {
    torva::image::extractFirstMember(*codec, console, archive, output);
  }
  // The size is that of the file left after the last iteration, while the error stream gathers
  // text over the whole loop, so a message from any one iteration fails the run. The contents are
  // not compared.
  if (std::filesystem::file_size(output) != torva::bench::CORPUS_SIZE || !err.text().empty()) {
    state.SkipWithError("extraction did not give the corpus file");
  }
  // Throughput counts unpacked bytes: ten iterations over a 1 MiB corpus file count as 10 MiB,
  // however small the archive is.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(torva::bench::CORPUS_SIZE));
  state.counters["packed"] = static_cast<double>(std::filesystem::file_size(archive));
}

// The archive is read into memory before the loop, so file access stays out of the measured time.
void decodeCorpus(benchmark::State& state, CorpusKind kind) {
  const std::string archive =
      corpusDirectory() + "/" + torva::bench::corpusName(kind) + ".rom";
  std::ifstream file(archive, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  auto codec = std::make_unique<torva::lzh::CodecContext>();
  std::vector<uint8_t> out;
  // clear() keeps the capacity, so the reserved space is reused by each iteration.
  out.reserve(torva::bench::CORPUS_SIZE);
  bool whole = true;
  for (auto _ : state) {
    out.clear();
    const torva::lzh::DecodeResult result = torva::lzh::decodeMember(*codec, bytes, out);
    // Once an iteration fails or its CRC differs, this stays false, so a later good decode cannot
    // hide it.
    whole = whole && result.ok() && result.crcMatches();
    benchmark::DoNotOptimize(out.data());
  }
  if (!whole || out.size() != torva::bench::CORPUS_SIZE) {
    state.SkipWithError("decoding did not give the corpus file");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(torva::bench::CORPUS_SIZE));
}

// The second argument names the case in the report, as in decodeCorpus/text.
BENCHMARK_CAPTURE(decodeCorpus, text, CorpusKind::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeCorpus, code, CorpusKind::Code)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeCorpus, zeros, CorpusKind::Zeros)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeCorpus, random, CorpusKind::Random)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(extractCorpus, text, CorpusKind::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(extractCorpus, code, CorpusKind::Code)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(extractCorpus, zeros, CorpusKind::Zeros)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(extractCorpus, random, CorpusKind::Random)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
