// Results that cannot be written to standard output (a full disk: /dev/full; a stream closed when
// the tool started) fail the run with a message on standard error: always in the scripting
// interface, with /err in the legacy line. The null device takes everything: no failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes plainImage() {
  ImageBuilder b(0x40000);
  b.systemBios(0x9000).component(0x4012, "oem.bin", sampleData(700, 4), Method::Compressed);
  return b.build();
}

TEST(StandardOutput, ResultsThatCannotBeWrittenFailTheRun) {
  const struct {
    const char* arguments;
    const char* redirection;
    int status;
    const char* says;  // on standard error; empty: nothing there
  } cases[] = {
      {"--list --json bios.bin", ">/dev/full", 1, "No space left on device"},
      {"--list bios.bin", ">/dev/full", 1, "No space left on device"},
      {"--verify bios.bin", ">/dev/full", 1, "No space left on device"},
      {"--dry-run --json --add oem0=oem.bin bios.bin", ">/dev/full", 1, "No space left on device"},
      {"--list --json bios.bin", "1>&-", 1, "Bad file descriptor"},
      {"/err bios.bin /D", ">/dev/full", 1, "No space left on device"},
      {"/err bios.bin /D", "1>&-", 1, "Bad file descriptor"},
      // The legacy line without /err keeps its status.
      {"bios.bin /D", ">/dev/full", 0, ""},
      {"--list --json bios.bin", ">/dev/null", 0, ""},
      {"/err bios.bin /D", ">/dev/null", 0, ""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("bios.bin", plainImage());
    dir.write("oem.bin", sampleData(500, 3));
    const ToolRun run = runShell(
        dir, std::string("exec ") + c.redirection + "; '" + TORVA_BINARY + "' " + c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << " " << c.redirection << "\n" << run.err;
    if (*c.says == '\0') {
      EXPECT_EQ(run.err, "") << c.arguments << " " << c.redirection;
    } else {
      EXPECT_NE(run.err.find(std::string("tandard output can't be written: ") + c.says),
                std::string::npos)
          << c.arguments << " " << c.redirection << "\n"
          << run.err;
    }
    EXPECT_EQ(dir.read("bios.bin"), plainImage()) << c.arguments;
  }
}

}  // namespace
}  // namespace torva::testing
