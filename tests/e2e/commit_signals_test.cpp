// A signal at each system call of a run's work files and of its commit (raised by the tool itself
// at the named step, TORVA_FAULT_SIGNAL=STEP[:SIGNAL], in builds made for the tests). Each run
// ends either interrupted, with the image as it was and status 130 or 143, or with the change
// committed and its normal status; never with a temporary file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

const char* const IMAGE = "bios.bin";

enum class Ends { Interrupted, Committed };

struct StepCase {
  const char* step;
  Ends ends;
};

// Runs `args` once normally and then once per step and signal, comparing with the normal run.
void checkSteps(const std::vector<std::string>& args, const std::vector<StepCase>& steps) {
  const Bytes original = usualImage();
  ScratchDir normalDir;
  normalDir.write(IMAGE, original);
  normalDir.write("oem.bin", sampleData(900, 4));
  const ToolRun normal = runTool(TORVA_BINARY, normalDir, args);
  ASSERT_EQ(normal.status, 0) << normal.out;
  const Bytes committed = normalDir.read(IMAGE);
  ASSERT_NE(committed, original);

  for (const StepCase& c : steps) {
    for (const char* signalText : {"", ":15"}) {
      const std::string signal = signalText;
      ScratchDir dir;
      dir.write(IMAGE, original);
      dir.write("oem.bin", sampleData(900, 4));
      const std::string setting = std::string("TORVA_FAULT_SIGNAL=") + c.step + signal;
      const ToolRun run = runTool(TORVA_BINARY, dir, args, "", {setting});
      const std::string context = setting + "\n" + run.out + run.err;
      if (c.ends == Ends::Interrupted) {
        EXPECT_EQ(run.status, signal.empty() ? 130 : 143) << context;
        EXPECT_EQ(dir.read(IMAGE), original) << context;
      } else {
        EXPECT_EQ(run.status, 0) << context;
        EXPECT_EQ(dir.read(IMAGE), committed) << context;
        EXPECT_EQ(run.out, normal.out) << context;
      }
      // The work files a normal run leaves may stay; nothing else.
      for (const std::string& entry : dir.entries()) {
        const std::vector<std::string> allowed = normalDir.entries();
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), entry), allowed.end())
            << "left behind: " << entry << "\n"
            << context;
      }
    }
  }
}

const std::vector<StepCase> COMMIT_STEPS = {
    {"open-copy", Ends::Committed},       {"fsync-copy", Ends::Committed},
    {"stat-image", Ends::Committed},      {"fchown", Ends::Committed},
    {"fchmod", Ends::Committed},          {"close-copy", Ends::Committed},
    {"rename", Ends::Committed},          {"open-directory", Ends::Committed},
    {"fsync-directory", Ends::Committed}, {"close-directory", Ends::Committed},
};

TEST(CommitSignals, ASignalDuringTheCommitIsHeldAndTheRunReportsTheCommittedImage) {
  // A release makes no work file: the first fresh file is the image's copy.
  std::vector<StepCase> steps = COMMIT_STEPS;
  steps.push_back({"create-work-file", Ends::Committed});
  checkSteps({IMAGE, "/logo", "release"}, steps);
}

TEST(CommitSignals, ASignalAtAWorkFileBeforeTheCommitLeavesTheImageAsItWas) {
  // The add writes its member archive first: a signal there ends the run before any commit.
  std::vector<StepCase> steps = COMMIT_STEPS;
  steps.push_back({"create-work-file", Ends::Interrupted});
  steps.push_back({"close-work-file", Ends::Interrupted});
  steps.push_back({"rename-work-file", Ends::Interrupted});
  checkSteps({IMAGE, "/logo", "release", "/oem0", "oem.bin"}, steps);
}

}  // namespace
}  // namespace torva::testing
