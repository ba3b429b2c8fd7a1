// Member writing throughput on the fixed corpus: each corpus file is compressed into a member
// archive as the tool does it (temporary file, header, fallback check, rename).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "corpus.h"
#include "lzh/codec_context.h"
#include "image/member_files.h"
#include "platform/console.h"

namespace {

using torva::bench::CorpusKind;

const std::string& corpusDirectory() {
  static const std::string dir = [] {
    std::string path = (std::filesystem::temp_directory_path() / "torva-encode-bench-XXXXXX");
    if (mkdtemp(path.data()) == nullptr) std::abort();
    for (auto kind : torva::bench::corpusKinds()) {
      if (!torva::bench::writeCorpusFiles(kind, path)) std::abort();
    }
    return path;
  }();
  return dir;
}

void encodeCorpus(benchmark::State& state, CorpusKind kind) {
  const std::string& dir = corpusDirectory();
  const std::string input = dir + "/" + torva::bench::corpusName(kind) + ".bin";
  const std::string archive = dir + "/bench.rom";
  torva::platform::StringStream out;
  torva::platform::StringStream err;
  torva::platform::Console console(out, err, false);
  // One context for all iterations, as one run of the tool keeps it for every member.
  auto codec = std::make_unique<torva::lzh::CodecContext>();
  for (auto _ : state) {
    std::string fileName = input;
    if (!torva::image::writeMemberArchive(*codec, console, fileName, true, nullptr, "7000:0",
                                        archive)) {
      state.SkipWithError("input could not be opened");
      break;
    }
    out.clear();
    err.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(torva::bench::CORPUS_SIZE));
  state.counters["packed"] = static_cast<double>(std::filesystem::file_size(archive));
}

BENCHMARK_CAPTURE(encodeCorpus, text, CorpusKind::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeCorpus, code, CorpusKind::Code)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeCorpus, zeros, CorpusKind::Zeros)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeCorpus, random, CorpusKind::Random)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
