/*
 * Runs whole command lines with the real actions on an image held in a MemoryStore. The store's
 * bytes are both the input and the result, so the tests compare them directly, and the image name
 * on the command line only labels messages.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "engine/image_store.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "support/image_builder.h"
#include "support/scratch_fixture.h"
#include "support/tool_runner.h"

namespace torva::driver {
namespace {

using engine::MemoryStore;

using testing::ImageBuilder;

// Whole runs on an image held in memory, in a scratch directory for the work files.
class MemoryRun : public testing::InScratchDir {
 protected:
  // The store stays with the caller, who reads the changed bytes from it after the run.
  int run(MemoryStore& store, const std::vector<std::string>& arguments) {
    platform::FixedEnvironment env({}, "torva");
    platform::Platform platform{console, input, env};
    return runCommandLine(arguments, platform, store);
  }

  platform::StringStream out;
  platform::StringStream err;
  platform::Console console{out, err, false};
  platform::StringInput input{""};
};

TEST_F(MemoryRun, ChangesStayInMemoryAndNoImageFileIsTouched) {
  ImageBuilder b(0x40000);
  b.component(0x4000, "logo.bmp", testing::sampleData(800), testing::Method::Compressed)
      .component(0x4003, "acpi.aml", testing::sampleData(300, 2));
  const std::vector<uint8_t> original = b.build();

  MemoryStore listed(original);
  EXPECT_EQ(run(listed, {"mem.bin", "/D"}), 0);
  EXPECT_NE(out.text().find("LOGO BitMap"), std::string::npos) << out.text();
  EXPECT_EQ(listed.bytes, original);

  // Starts from a fresh copy, so the result does not depend on the listing run.
  MemoryStore released(original);
  EXPECT_EQ(run(released, {"mem.bin", "/logo", "release"}), 0);
  // Releasing a component must keep the image at its full size.
  ASSERT_EQ(released.bytes.size(), original.size());
  EXPECT_NE(released.bytes, original);
  // The ACPI table moved down to where the logo was.
  EXPECT_EQ(released.bytes[b.placed(0).offset + 17], 0x03);
  EXPECT_FALSE(dir.exists("mem.bin"));
}

// The status is 1 even without /err, unlike for an image file that is missing.
TEST_F(MemoryRun, AnImageTooSmallIsRefused) {
  MemoryStore store(std::vector<uint8_t>(0x1000, 0xFF));
  EXPECT_EQ(run(store, {"mem.bin", "/D"}), 1);
  EXPECT_NE(out.text().find("mem.bin is too small for a BIOS image"), std::string::npos);
}

}  // namespace
}  // namespace torva::driver
