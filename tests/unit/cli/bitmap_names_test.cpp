#include "cli/bitmap_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adding/logo_bitmap.h"
#include "support/image_builder.h"

namespace torva::cli {
namespace {

using Bytes = std::vector<uint8_t>;

// A 16-colour bitmap.
Bytes bitmap() { return testing::lossyLogoBitmap(); }

TEST(BitmapNames, ABmpNameAlwaysGetsABitmap) {
  const adding::LogoResult converted = adding::bitmapToLogo(bitmap());
  ASSERT_EQ(converted.outcome, adding::LogoConversion::Converted);
  const Bytes& logo = converted.logo;
  const Bytes raw(300, 0x5A);

  // Logo data into a .bmp name: converted, and the bitmap converts back to the same logo.
  for (const char* name : {"x.bmp", "dir/LOGO.BMP", "a.Bmp"}) {
    const auto bytes = extractedBytes(name, logo);
    ASSERT_TRUE(std::holds_alternative<Bytes>(bytes)) << name;
    const Bytes& written = std::get<Bytes>(bytes);
    ASSERT_GE(written.size(), 30u);
    EXPECT_EQ(written[0], 'B');
    EXPECT_EQ(written[1], 'M');
    EXPECT_EQ(written[28], 4) << "a 16-colour bitmap";
    EXPECT_EQ(adding::bitmapToLogo(written).logo, logo) << name;
  }
  // Any other name: the data as it is; a bitmap into a .bmp name as it is.
  EXPECT_EQ(std::get<Bytes>(extractedBytes("x.bin", logo)), logo);
  EXPECT_EQ(std::get<Bytes>(extractedBytes("x.bmp.raw", logo)), logo);
  EXPECT_EQ(std::get<Bytes>(extractedBytes("x.bmp", bitmap())), bitmap());
  // Data that is neither cannot be a .bmp.
  const auto refused = extractedBytes("x.bmp", raw);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused).rfind("x.bmp: ", 0), 0u);

  EXPECT_EQ(rawDataName("05-logo-pic.bmp", logo), "05-logo-pic.bin");
  EXPECT_EQ(rawDataName("05-logo-PIC.BMP", raw), "05-logo-PIC.bin");
  EXPECT_EQ(rawDataName("05-logo-pic.bmp", bitmap()), "05-logo-pic.bmp");
  EXPECT_EQ(rawDataName("02-vga1-vga.rom", raw), "02-vga1-vga.rom");
  EXPECT_FALSE(namesBitmap("bmp"));
  EXPECT_FALSE(namesBitmap(".bm"));
  EXPECT_TRUE(namesBitmap(".bmp"));
}

}  // namespace
}  // namespace torva::cli
