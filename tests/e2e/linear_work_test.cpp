// The checks of names against each other take a set, not a comparison with every earlier name:
// ten times the options cost about ten times the work. Measured as a generous ratio of two run
// times (a comparison with every earlier name makes it a hundred).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

// Seconds the tool takes for `count` times the option and operand.
double secondsFor(size_t count, const std::vector<std::string>& repeated) {
  ScratchDir dir;
  ImageBuilder b(0x40000);
  b.systemBios(0x9000).component(0x4012, "oem.bin", sampleData(700, 4), Method::Compressed);
  dir.write("bios.bin", b.build());
  // Each /cpucode checks its work files ("CPUCODE.BIN", "bios.rom") against every name of the
  // command line ("bios.rom" exists, so the check runs) and then fails at once: its default
  // input "CPUCODE.EXE" is missing.
  dir.write("bios.rom", storedMember(0x4012, "oem.bin", sampleData(50, 1)));  // an earlier run's
  std::vector<std::string> args = {"bios.bin"};
  for (size_t i = 0; i < count; ++i) args.insert(args.end(), repeated.begin(), repeated.end());
  const auto start = std::chrono::steady_clock::now();
  const ToolRun run = runTool(TORVA_BINARY, dir, args);
  const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("CPUCODE.EXE file open error !!!"), std::string::npos)
      << run.out.substr(0, 2000);
  return taken.count();
}

TEST(LinearWork, TwentyThousandLegacyOptionsCostAboutTenTimesTwoThousand) {
  const std::vector<std::string> option = {"/cpucode"};
  const double small = secondsFor(2000, option);
  const double large = secondsFor(20000, option);
  EXPECT_LT(large, 30 * small) << "2,000 options: " << small << " s, 20,000: " << large << " s";
}

// Seconds a dry run of `count` extracts takes, each to a file of its own in a directory that does
// not exist: every target is checked against every earlier one and against the image.
double secondsForExtracts(size_t count) {
  ScratchDir dir;
  ImageBuilder b(0x40000);
  b.systemBios(0x9000).component(0x4012, "oem.bin", sampleData(300, 4));
  dir.write("bios.bin", b.build());
  std::vector<std::string> args = {"--dry-run"};
  for (size_t i = 0; i < count; ++i) {
    args.push_back("--extract");
    args.push_back("oem0=out/" + std::to_string(i) + ".bin");
  }
  args.push_back("bios.bin");
  const auto start = std::chrono::steady_clock::now();
  const ToolRun run = runTool(TORVA_BINARY, dir, args);
  const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Would write out/" + std::to_string(count - 1) + ".bin (300 bytes)"),
            std::string::npos);
  return taken.count();
}

TEST(LinearWork, TwentyThousandExtractsCostAboutTenTimesTwoThousand) {
  const double small = secondsForExtracts(2000);
  const double large = secondsForExtracts(20000);
  EXPECT_LT(large, 30 * small) << "2,000 extracts: " << small << " s, 20,000: " << large << " s";
}

}  // namespace
}  // namespace torva::testing
