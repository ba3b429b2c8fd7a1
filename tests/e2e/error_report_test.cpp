// With /err every failed option ends the run with status 1 and is named in the report, in the
// order of the option table; without /err the statuses are as they always were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

// Runs the tool once for each row of a table, in a fresh scratch directory holding a default image
// and isa.rom, then checks the exit status and the messages on standard output.
constexpr const char* IMAGE = "bios.bin";

TEST(ErrorReport, EveryFailedOptionIsReported) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> said;  // in this order
  };
  // The space after "Logo" matters: "Combine Logo3 have" does not contain this text, so a match
  // can only come from /logo itself.
  const std::string logo = "!!! Combine Logo have some error.";
  const Case cases[] = {
      {"an add of a kind past 32",
       {"/err", IMAGE, "/logo2", "missing.bmp"},
       1,
       {"Can't open missing.bmp file", "!!! Combine Logo2 have some error."}},
      {"/ros", {"/err", IMAGE, "/ros", "missing.bin"}, 1, {"!!! Combine ROS have some error."}},
      {"releases that find nothing, reported in table order",
       {"/err", IMAGE, "/logo3", "release", "/logo", "release"},
       1,
       {logo, "!!! Combine Logo3 have some error."}},
      {"a bad /isa address",
       {"/err", IMAGE, "/isa", "isa.rom", "Z800:0", "/D"},
       1,
       {"Input parameter Z800:0 error.", "!!! Combine ISA have some error."}},
      {"a missing image", {"/err", "missing.bin", "/D"}, 1, {"missing.bin file not found"}},
      {"without /err",
       {IMAGE, "/logo3", "release", "/logo2", "missing.bmp"},
       0,
       {"Can't open missing.bmp file"}},
      {"a missing image without /err", {"missing.bin", "/D"}, 0, {"missing.bin file not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ImageBuilder b;
    dir.write(IMAGE, b.build());
    dir.write("isa.rom", optionRom(4));
    const ToolRun run = runTool(TORVA_BINARY, dir, c.arguments);
    EXPECT_EQ(run.status, c.status) << run.out;
    // Each search starts after the previous match. If Logo3 were reported before Logo, the search
    // for Logo3 would start past it and fail.
    size_t at = 0;
    for (const std::string& text : c.said) {
      const size_t found = run.out.find(text, at);
      // Stops the whole test, later rows included, because adding a length to npos would wrap to a
      // meaningless start position.
      ASSERT_NE(found, std::string::npos) << text << "\n" << run.out;
      at = found + text.size();
    }
    // Only the rows without /err expect status 0, and there a failed option must leave no "!!!"
    // line.
    if (c.status == 0) {
      EXPECT_EQ(run.out.find("!!!"), std::string::npos) << run.out;
    }
  }
}

}  // namespace
}  // namespace torva::testing
