// The tool started with standard streams closed, as some launchers start it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

const char* const IMAGE = "bios.bin";

// Two directories holding the same image and ROM: one for a normal run, one for the run with
// streams closed.
struct TwinRuns {
  ScratchDir normal;
  ScratchDir closed;
  std::vector<uint8_t> original;
  TwinRuns() {
    // Enough components that the listing's text overflows the output buffer mid-run.
    ImageBuilder b(0x80000);
    for (uint32_t i = 0; i < 160; ++i) {
      b.component(0x4003, "acpi" + std::to_string(i) + ".aml", sampleData(200, i + 2));
    }
    const std::vector<uint8_t> image = b.build();
    original = image;
    const std::vector<uint8_t> rom = optionRom(4, 0x10EC, 0x8139);
    for (const ScratchDir* dir : {&normal, &closed}) {
      dir->write(IMAGE, image);
      dir->write("pci.rom", rom);
    }
  }
};

TEST(ClosedStreams, TheImageIsChangedAsByANormalRunWithNoConsoleTextInIt) {
  const struct { const char* closing; } cases[] = {{"0<&- 1>&-"}, {"1>&-"}, {"0<&- 1>&- 2>&-"}};
  for (const auto& c : cases) {
    TwinRuns runs;
    const ToolRun normal = runTool(TORVA_BINARY, runs.normal, {IMAGE, "/pci", "pci.rom", "/D"});
    ASSERT_EQ(normal.status, 0) << normal.out << normal.err;
    ASSERT_GT(normal.out.size(), 8192u);
    ASSERT_TRUE(runs.normal.read(IMAGE) != runs.original) << "the normal run added nothing";

    const ToolRun closed = runShell(runs.closed, std::string("exec ") + c.closing + " '" +
                                                     TORVA_BINARY + "' bios.bin /pci pci.rom /D");
    EXPECT_EQ(closed.status, 0) << c.closing << "\n" << closed.err;
    EXPECT_TRUE(runs.closed.read(IMAGE) == runs.normal.read(IMAGE))
        << "the image differs from a normal run's with " << c.closing;
    EXPECT_EQ(runs.closed.entries(), runs.normal.entries()) << c.closing;
  }
}

}  // namespace
}  // namespace torva::testing
