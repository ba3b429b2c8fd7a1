// A /ros component is stored without compression in a layout of its own: the data right after
// the header on a 16-byte boundary, a packed size that reaches H - 1 bytes beyond the data, and a
// CRC field holding whatever lay in the image. The tool's own checks, extract and extract-all
// read it by that layout, whichever command line added it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes plainImage() {
  ImageBuilder b(0x40000);
  b.systemBiosMember(compressedMember(0x5000, "bios.bin", sampleData(0x8000, 2)))
      .component(0x4012, "oem.bin", sampleData(700, 4), Method::Compressed);
  return b.build();
}

// 3000 bytes that are no option ROM and do not repeat.
Bytes rosData() {
  Bytes bytes = sampleData(3000, 9);
  bytes[0] = 0x12;
  return bytes;
}

TEST(RosComponent, AddedByEitherCommandLineItPassesVerifyExtractAndExtractAll) {
  const struct {
    std::vector<std::string> add;
    const char* storedName;
  } cases[] = {
      {{"bios.bin", "/ros", "sub/blob.bin"}, "sub/blob.bin"},  // the legacy line stores as typed
      {{"--add", "ros=sub/blob.bin", "bios.bin"}, "blob.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.add[0]);
    ScratchDir dir;
    dir.write("bios.bin", plainImage());
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0777), 0);
    dir.write("sub/blob.bin", rosData());
    const ToolRun added = runTool(TORVA_BINARY, dir, c.add);
    ASSERT_EQ(added.status, 0) << added.out << added.err;

    // The layout the add writes: packed size = F + H - 1, the data 16-byte aligned.
    const ToolRun listed = runTool(TORVA_BINARY, dir, {"--list", "--json", "bios.bin"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const nlohmann::json listing = nlohmann::json::parse(listed.out);
    bool found = false;
    for (const auto& component : listing["components"]) {
      if (component["typeCode"] != 0x4028) continue;
      found = true;
      EXPECT_EQ(component["storedName"], c.storedName);
      EXPECT_EQ(component["method"], "-lh0-");
      EXPECT_EQ(component["originalSize"], 3000);
      EXPECT_GT(component["packedSize"].get<uint32_t>(), 3000u);
    }
    ASSERT_TRUE(found) << listed.out;

    const ToolRun verified = runTool(TORVA_BINARY, dir, {"--verify", "bios.bin"});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

    const ToolRun extracted = runTool(
        TORVA_BINARY, dir, {"--extract", "ros=out.bin", "--extract-all", "parts", "bios.bin"});
    ASSERT_EQ(extracted.status, 0) << extracted.out << extracted.err;
    EXPECT_EQ(dir.read("out.bin"), rosData());
    const nlohmann::json manifest = nlohmann::json::parse(
        std::string(reinterpret_cast<const char*>(dir.read("parts/manifest.json").data()),
                    dir.read("parts/manifest.json").size()));
    bool inManifest = false;
    for (const auto& component : manifest["components"]) {
      if (component["typeCode"] != 0x4028) continue;
      inManifest = true;
      EXPECT_EQ(dir.read("parts/" + component["file"].get<std::string>()), rosData());
    }
    EXPECT_TRUE(inManifest) << extracted.out;
  }
}

}  // namespace
}  // namespace torva::testing
