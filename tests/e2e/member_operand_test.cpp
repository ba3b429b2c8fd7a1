// Member files named as operands: a member the image can hold becomes the component the option
// names; another archiver's archive that holds what the image cannot is refused and leaves the
// image as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/test_material.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* IMAGE = "bios.bin";

// Another archiver's archive that holds what the image cannot (several members, a directory,
// another method, data that fails its CRC) is refused with the reason, the image as it was.
TEST(MemberOperand, AnotherArchiversArchiveTheImageCannotHoldIsRefused) {
  TORVA_REQUIRE_MATERIAL(haveProgram("jlha"), "jlha");
  ScratchDir dir;
  ImageBuilder b;
  b.component(0x4000, "old.bmp", sampleData(500), Method::Compressed);
  const Bytes original = b.build();
  dir.write(IMAGE, original);
  dir.write("pic.bmp", sampleData(4000, 3));
  dir.write("two.bin", sampleData(3000, 4));
  ASSERT_EQ(runShell(dir,
                     "mkdir sub && cp pic.bmp sub/ && jlha a two.lzh pic.bmp two.bin && "
                     "jlha a dir.lzh sub && jlha ao6 six.lzh pic.bmp && jlha az bad.lzh pic.bmp")
                .status,
            0);
  // A byte of the stored data changed: its CRC no longer matches.
  Bytes bad = dir.read("bad.lzh");
  bad[bad.size() - 20] ^= 0x40;
  dir.write("bad.lzh", bad);
  struct Case {
    const char* archive;
    const char* reason;
  };
  const Case cases[] = {
      {"two.lzh", "more than one member"},
      {"dir.lzh", "a directory entry"},
      {"six.lzh", "method -lh6-"},
      {"bad.lzh", "data CRC error"},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(TORVA_BINARY, dir, {"/err", IMAGE, "/logo", c.archive});
    EXPECT_EQ(run.status, 1) << c.archive;
    const std::string caution =
        std::string("CAUTION: ") + c.archive + " is an LZH archive the image cannot hold (";
    EXPECT_NE(run.out.find(caution + c.reason + ")\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("!!! Combine Logo have some error."), std::string::npos) << run.out;
    EXPECT_EQ(dir.read(IMAGE), original);
    const ToolRun scripting =
        runTool(TORVA_BINARY, dir, {"--add", std::string("logo=") + c.archive, IMAGE});
    EXPECT_EQ(scripting.status, 1) << c.archive;
    EXPECT_NE(scripting.err.find(std::string("(") + c.reason + ")"), std::string::npos)
        << scripting.err;
    EXPECT_EQ(dir.read(IMAGE), original);
  }
}

TEST(MemberOperand, AnAcceptedMemberGetsTheOptionsTypeCode) {
  ScratchDir dir;
  ImageBuilder b;
  dir.write(IMAGE, b.build());
  // The member writer's own member, its load fields holding what another program put there.
  Bytes member = compressedMember(0x5D95, "oem.bin", sampleData(3000));
  dir.write("oem.lzh", member);

  const ToolRun add = runTool(TORVA_BINARY, dir, {IMAGE, "/oem3", "oem.lzh"});
  EXPECT_EQ(add.status, 0) << add.out;
  const ToolRun list = runTool(TORVA_BINARY, dir, {IMAGE, "/D"});
  EXPECT_NE(list.out.find("OEM3 CODE"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("Other("), std::string::npos) << list.out;
  const ToolRun out = runTool(TORVA_BINARY, dir, {IMAGE, "/oem3", "extract"}, "oem.out\n");
  EXPECT_EQ(out.status, 0) << out.out;
  EXPECT_EQ(dir.read("oem.out"), sampleData(3000));
}

}  // namespace
}  // namespace torva::testing
