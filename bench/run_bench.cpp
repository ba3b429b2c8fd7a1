// Whole runs of the tool on the demo image, as a user starts them: a listing (/D) and an add of
// a 16 KB component (/oem0), each reading the image, doing the work in memory and, for the add,
// committing the changed image beside the original and putting it in place.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "support/demo_image.h"
#include "support/image_builder.h"

namespace {

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A directory of its own with the demo image and the add's input, made the current directory.
const std::vector<uint8_t>& setUp() {
  static const std::vector<uint8_t> demo = [] {
    std::string path = std::filesystem::temp_directory_path() / "torva-run-bench-XXXXXX";
    if (mkdtemp(path.data()) == nullptr || ::chdir(path.c_str()) != 0) std::abort();
    writeFile("payload.bin", torva::testing::sampleData(16 * 1024, 5));
    return torva::testing::demoImage();
  }();
  return demo;
}

int runTool(const std::vector<std::string>& arguments) {
  torva::platform::StringStream out;
  torva::platform::StringStream err;
  torva::platform::Console console(out, err, false);
  torva::platform::StringInput input("");
  torva::platform::FixedEnvironment environment({}, "torva");
  torva::platform::Platform platform{console, input, environment};
  return torva::driver::runCommandLine(arguments, platform);
}

void BM_Listing(benchmark::State& state) {
  writeFile("demo.bin", setUp());
  for (auto _ : state) {
    if (runTool({"demo.bin", "/D"}) != 0) state.SkipWithError("listing failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * setUp().size()));
}
BENCHMARK(BM_Listing)->Unit(benchmark::kMillisecond);

void BM_Add(benchmark::State& state) {
  const std::vector<uint8_t>& demo = setUp();
  for (auto _ : state) {
    state.PauseTiming();
    writeFile("demo.bin", demo);
    state.ResumeTiming();
    if (runTool({"demo.bin", "/oem0", "payload.bin"}) != 0) state.SkipWithError("add failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * demo.size()));
}
BENCHMARK(BM_Add)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
