// Release, extract and the add of a fixed VGA ROM on arbitrary image bytes, each run in-process
// through the driver on a fresh copy of the input held in memory. Besides the sanitizers'
// findings: the image never changes its size, a run that ends in status 1 without /err leaves it
// as it was, and no temporary file stays behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/image_builder.h"

namespace {

const char* const IMAGE = "image.bin";
const char* const ROM = "vga.rom";

struct Scenario {
  std::vector<std::string> arguments;
  std::string answers;
};

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = {
      // Several VGA slots: choose 1, and the rest of the line (empty) takes the stored name.
      {{IMAGE, "/vga", "extract"}, "1\n"},
      {{IMAGE, "/logo", "extract", "/cpucode", "extract"}, "\n\n"},
      {{IMAGE, "/pci", "release", "/logo", "release", "/isa", "release"}, "A\n"},
      {{"/err", IMAGE, "/vga", ROM, "/D"}, ""},
  };
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  torva::fuzz::enterWorkDirectory();
  std::vector<uint8_t> rom = torva::testing::optionRom(4, 0x10DE, 0x0110);
  torva::fuzz::writeFile(ROM, rom.data(), rom.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torva;
  fuzz::enterWorkDirectory();
  for (const Scenario& scenario : scenarios()) {
    fuzz::removeAllBut({ROM});
    std::vector<uint8_t> after(data, data + size);
    fuzz::ToolRun run = fuzz::runTool(scenario.arguments, scenario.answers, after);
    fuzz::require(run.status == 0 || run.status == 1, "unexpected exit status", &run);
    fuzz::require(after.size() == size, "the image changed its size", &run);
    bool errorMode = scenario.arguments.front() == "/err";
    if (run.status == 1 && !errorMode) {
      fuzz::require(std::equal(after.begin(), after.end(), data), "a failed run changed the image",
                    &run);
    }
    fuzz::require(fuzz::leftoverTemporary().empty(), "a temporary file was left behind", &run);
    std::vector<uint8_t> rom = fuzz::readFile(ROM);
    fuzz::require(rom == testing::optionRom(4, 0x10DE, 0x0110), "the operand was changed", &run);
  }
  return 0;
}
