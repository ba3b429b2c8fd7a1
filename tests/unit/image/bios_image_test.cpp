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

TEST(BiosImageTest, ACopyKeepsTheBytesItWasMadeWithWhileTheOtherIsWritten) {
  testing::ImageBuilder builder(0x20000);
  testing::TestImage test(builder);
  BiosImage& image = test.image();
  const BiosImage view = image;  // shares the bytes
  EXPECT_EQ(view.bytes.data(), image.bytes.data());

  const uint8_t changed[2] = {0xAB, 0xCD};
  ASSERT_TRUE(image.writeAt(0x40, changed, 2));
  EXPECT_EQ(image.wordAt(0x40), 0xCDABu);
  EXPECT_EQ(view.bytes, test.original());  // the view still has the image as opened
  BiosImage later = image;
  ASSERT_TRUE(later.fillAt(0x40, 2, 0x11));
  EXPECT_EQ(image.wordAt(0x40), 0xCDABu);
  ASSERT_TRUE(later.moveWithin(0x40, 0x50, 2));
  EXPECT_EQ(later.wordAt(0x50), 0x1111u);
  EXPECT_EQ(image.wordAt(0x50), view.wordAt(0x50));
  EXPECT_EQ(test.dir().read(test.path()), test.original());  // nothing reaches the file
}

}  // namespace
}  // namespace torva::image
