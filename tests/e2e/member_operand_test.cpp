// Member files named as operands: another archiver's archive is refused and leaves the image as
// it was; a member the image can hold becomes the component the option names.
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

TEST(MemberOperand, AnotherArchiversArchiveIsRefusedAndTheImageStays) {
  TORVA_REQUIRE_MATERIAL(haveProgram("jlha"), "jlha");
  ScratchDir dir;
  ImageBuilder b;
  b.component(0x4000, "old.bmp", sampleData(500), Method::Compressed);
  const Bytes original = b.build();
  dir.write(IMAGE, original);
  dir.write("pic.bmp", sampleData(4000, 3));
  ASSERT_EQ(runShell(dir, "jlha a pic.lzh pic.bmp").status, 0);

  const ToolRun run = runTool(TORVA_BINARY, dir, {"/err", IMAGE, "/logo", "pic.lzh"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("CAUTION: pic.lzh is an LZH archive the image cannot hold (header level "
                         "2)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("!!! Combine Logo have some error."), std::string::npos) << run.out;
  EXPECT_EQ(dir.read(IMAGE), original);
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
