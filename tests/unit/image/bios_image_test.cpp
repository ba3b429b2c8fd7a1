#include "image/bios_image.h"

#include <gtest/gtest.h>

#include "support/image_fixture.h"

namespace torva::image {
namespace {

TEST(BiosImageTest, ReadsSeeEarlierWritesAndWritesNeverGrowTheFile) {
  testing::ImageBuilder builder(0x20000);
  testing::TestImage test(builder);
  BiosImage& image = test.image();
  const uint8_t bytes[4] = {1, 2, 3, 4};

  EXPECT_TRUE(image.writeAt(0x100, bytes, 4));
  EXPECT_EQ(image.dwordAt(0x100), 0x04030201u);
  EXPECT_TRUE(image.imageWritten);
  EXPECT_FALSE(image.writeFailed);

  EXPECT_FALSE(image.writeAt(0x1FFFE, bytes, 4));  // would reach past the end
  EXPECT_TRUE(image.writeFailed);
  EXPECT_EQ(test.bytes().size(), 0x20000u);
  EXPECT_EQ(test.dir().read(test.path()), test.original());  // the file waits for the commit

  EXPECT_EQ(image.wordAt(0x1FFFF), image.byteAt(0x1FFFF));  // the byte past the end reads as 0
  EXPECT_EQ(image.dwordAt(0x20000), 0u);
}

}  // namespace
}  // namespace torva::image
