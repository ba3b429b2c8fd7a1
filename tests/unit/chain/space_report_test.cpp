#include "chain/space_report.h"

#include <gtest/gtest.h>

namespace torva::chain {
namespace {

TEST(SpaceReport, SystemBiosTakesAtLeast64KAndOneByteMoreWhenLarger) {
  EXPECT_EQ(systemBiosSpace(0x9020), 0x10000u);
  EXPECT_EQ(systemBiosSpace(0xFFFF), 0x10000u);
  EXPECT_EQ(systemBiosSpace(0x10000), 0x10001u);
  EXPECT_EQ(systemBiosSpace(0x12366 - 1), 0x12366u);
}

TEST(SpaceReport, Figures) {
  AreaBounds image{0, 0x10000, 0x30000};
  SpaceFigures figures = spaceFigures(image, 0x10000, 0x3751);
  EXPECT_EQ(figures.space, 0x30000u);
  EXPECT_EQ(figures.used, 0x13751u);
  EXPECT_EQ(figures.remaining, 0x1C8AF);

  // Overfull: the remaining space is negative.
  figures = spaceFigures(image, 0x10000, 0x20010);
  EXPECT_EQ(figures.remaining, -0x10);

  // Without a chain the system BIOS at topBase lies outside the area.
  image.chainStart = 0;
  image.areaLimit = 0x20000;
  figures = spaceFigures(image, 0x10000, 0x1000);
  EXPECT_EQ(figures.space, 0x30000u);
  EXPECT_EQ(figures.used, 0x11000u);
  EXPECT_EQ(figures.remaining, 0x1F000);
}

}  // namespace
}  // namespace torva::chain
