/*
 * Checks the conversion of 4-bit BMP images into planar "TVBM" logos, and the way back. Tests
 * describe a picture as a Bitmap, whose bytes() lays out the file in memory; the fixture writes
 * that to a scratch directory, converts it and reads the result back, while some tests call the
 * in-memory functions directly. decode() turns the four bit planes of a logo into colour indices
 * again and checks the framing on the way. Expected values rest on fixed indices for black, grey,
 * blue and white (0, 7, 9, 15), with other colours taking the free entries.
 */
#include "adding/logo_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace torva::adding {
namespace {

using testing::ScratchDir;

// Palette values are 0x00RRGGBB. Stored low byte first they give the blue, green, red, reserved
// order of a BMP palette entry.
constexpr uint32_t BLACK = 0x00000000;
constexpr uint32_t GREY = 0x00808080;
constexpr uint32_t BLUE = 0x000000FF;
constexpr uint32_t WHITE = 0x00FFFFFF;

// Stores the low 16 bits of v, least significant byte first, and drops the rest; put32 relies on
// that for its lower half. The buffer must already be large enough.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}

// A 4-bit bitmap. `picture` holds palette values, top row first.
struct Bitmap {
  std::array<uint32_t, 16> palette{};
  std::vector<std::vector<uint8_t>> picture;
  uint32_t width = 0;
  uint32_t headerSize = 40;  // the information header; 12 is the core header
  // 14 bytes of file header, 40 of information header and 16 palette entries of 4 bytes: 14 + 40 +
  // 64 = 118. A test that changes headerSize has to move this too.
  uint32_t pixelOffset = 118;
  bool topDown = false;
  uint16_t bitCount = 4;
  uint32_t compression = 0;

  std::vector<uint8_t> bytes() const {
    const uint32_t height = static_cast<uint32_t>(picture.size());
    // Two pixels share a byte and rows are padded to 4 bytes, so the width is rounded up to a
    // multiple of 8 and halved: width 9 gives 16 / 2 = 8 bytes.
    const uint32_t rowLength = ((width + 7) & ~7u) / 2;
    const bool core = headerSize == 12;
    const uint32_t paletteOffset = 14 + std::max(headerSize, core ? 12u : 40u);
    // The lower bound keeps the palette writes inside the buffer even when the picture has no
    // rows. The zero fill also supplies the row padding and the clear bytes that the pixel loop
    // ORs into.
    std::vector<uint8_t> b(std::max(pixelOffset + rowLength * height, paletteOffset + 64), 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, pixelOffset);
    put32(b, 14, headerSize);
    if (core) {
      put16(b, 18, width);
      put16(b, 20, height);
      put16(b, 22, 1);
      put16(b, 24, bitCount);
      for (size_t i = 0; i < 16; ++i) {
        // Core header palettes have three bytes per entry, so the reserved top byte of a palette
        // value is not stored in this form.
        for (size_t c = 0; c < 3; ++c)
          b[26 + 3 * i + c] = static_cast<uint8_t>(palette[i] >> 8 * c);
      }
    } else {
      put32(b, 18, width);
      // A negative height marks rows stored from the top: 5 rows become -5, stored as 0xFFFFFFFB.
      put32(b, 22, topDown ? static_cast<uint32_t>(-static_cast<int32_t>(height)) : height);
      put16(b, 26, 1);
      put16(b, 28, bitCount);
      put32(b, 30, compression);
      for (size_t i = 0; i < 16; ++i) put32(b, paletteOffset + 4 * i, palette[i]);
    }
    for (uint32_t r = 0; r < height; ++r) {
      // The picture is listed from the top but a plain BMP starts with the bottom row, so with 5
      // rows picture row 0 goes to file row 4.
      const uint32_t fileRow = topDown ? r : height - 1 - r;
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t& byte = b[pixelOffset + fileRow * rowLength + x / 2];
        // The left pixel of each pair takes the high four bits. Picture values must stay within 0
        // to 15, or an odd pixel would spill into its left neighbour.
        byte |= static_cast<uint8_t>(x % 2 == 0 ? picture[r][x] << 4 : picture[r][x]);
      }
    }
    return b;
  }
};

// A decoded logo. The colours are the raw trailer bytes in blue, green, red order, as level()
// builds them. The indices stay empty if the size check in decode() fails.
struct Logo {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<std::vector<int>> indices;  // top row first
  std::array<std::array<uint8_t, 3>, 16> colours{};
};

// Reads a logo bitmap back, checking its framing.
Logo decode(const std::vector<uint8_t>& b) {
  Logo logo;
  EXPECT_GE(b.size(), 60u);
  // 60 bytes is a logo without rows: 8 of header and 52 of trailer. EXPECT_GE only records a
  // failure and carries on, so this return is what keeps the reads below in bounds.
  if (b.size() < 60) return logo;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "TVBM");
  logo.width = b[4] | b[5] << 8;
  logo.height = b[6] | b[7] << 8;
  const uint32_t rowLength = ((logo.width + 7) & ~7u) / 2;
  // Each row holds its four planes one after the other, one bit per pixel in each. For width 9 a
  // row is 8 bytes, 2 per plane.
  const uint32_t plane = rowLength / 4;
  // The trailer is the 4-byte "RGB " tag and 16 colours of 3 bytes, 52 in all.
  EXPECT_EQ(b.size(), 8 + rowLength * logo.height + 52);
  if (b.size() != 8 + rowLength * logo.height + 52) return logo;
  for (uint32_t r = 0; r < logo.height; ++r) {
    std::vector<int> row;
    for (uint32_t x = 0; x < logo.width; ++x) {
      int index = 0;
      for (uint32_t p = 0; p < 4; ++p) {
        uint8_t byte = b[8 + r * rowLength + p * plane + x / 8];
        // Plane p supplies bit p of the index, and the leftmost pixel sits in bit 7 of its byte.
        // Grey, index 7, is therefore set in planes 0 to 2 and clear in plane 3.
        index |= ((byte >> (7 - x % 8)) & 1) << p;
      }
      row.push_back(index);
    }
    logo.indices.push_back(row);
  }
  // Padding bits after the last pixel of a row are 0.
  for (uint32_t r = 0; r < logo.height && logo.width % 8 != 0; ++r) {
    for (uint32_t p = 0; p < 4; ++p) {
      // A plane is exactly as long as its pixels need, so only its last byte can be partly used.
      // Width 17 leaves one pixel there and the mask covers the low 7 bits.
      uint8_t last = b[8 + r * rowLength + p * plane + plane - 1];
      EXPECT_EQ(last & ((1u << (8 - logo.width % 8)) - 1), 0u);
    }
  }
  const size_t trailer = 8 + rowLength * logo.height;
  EXPECT_EQ(std::string(b.begin() + trailer, b.begin() + trailer + 4), "RGB ");
  for (size_t i = 0; i < 16; ++i) {
    for (size_t c = 0; c < 3; ++c) logo.colours[i][c] = b[trailer + 4 + 3 * i + c];
  }
  return logo;
}

// Googletest builds a new fixture for each test, so tests do not share the directory. Within one
// test, repeated conversions reuse the same two file names.
class LogoBitmap : public ::testing::Test {
 protected:
  Logo convert(const Bitmap& bitmap) { return decode(convertBytes(bitmap.bytes())); }
  // Expects success, but a failure does not stop the test. With no output file the result is
  // empty, which decode() then reports as too short.
  std::vector<uint8_t> convertBytes(const std::vector<uint8_t>& source) {
    dir.write("in.bmp", source);
    EXPECT_EQ(convertBitmapToLogo(dir.file("in.bmp"), dir.file("out.bin")),
              LogoConversion::Converted);
    return dir.exists("out.bin") ? dir.read("out.bin") : std::vector<uint8_t>();
  }
  // Hands back the outcome without expecting success, for sources that should be refused.
  LogoConversion result(const std::vector<uint8_t>& source) {
    dir.write("in.bmp", source);
    return convertBitmapToLogo(dir.file("in.bmp"), dir.file("out.bin"));
  }
  ScratchDir dir;
};

// Logo colours keep the top six bits of each component: 0x80 becomes 0x20 and 0xFF becomes 0x3F.
std::array<uint8_t, 3> level(uint8_t b, uint8_t g, uint8_t r) {
  return {static_cast<uint8_t>(b >> 2), static_cast<uint8_t>(g >> 2), static_cast<uint8_t>(r >> 2)};
}
// Unused entries hold the same levels as white, so the colour table alone cannot tell a free entry
// from a white one.
constexpr std::array<uint8_t, 3> FREE_LEVEL = {0x3F, 0x3F, 0x3F};

TEST_F(LogoBitmap, FixedColoursKeepTheirIndicesAndOthersStayFree) {
  Bitmap bmp;
  bmp.palette = {};
  bmp.palette[0] = WHITE;
  bmp.palette[1] = BLUE;
  bmp.palette[2] = GREY;
  bmp.palette[3] = BLACK;
  bmp.width = 4;
  bmp.picture = {{0, 1, 2, 3}, {3, 2, 1, 0}};
  Logo logo = convert(bmp);
  EXPECT_EQ(logo.width, 4u);
  EXPECT_EQ(logo.height, 2u);
  // The index follows the colour, not its palette position: white is palette entry 0 here but logo
  // index 15, while black is entry 3 and index 0.
  EXPECT_EQ(logo.indices, (std::vector<std::vector<int>>{{15, 9, 7, 0}, {0, 7, 9, 15}}));
  for (int i = 0; i < 16; ++i) {
    std::array<uint8_t, 3> expected = FREE_LEVEL;
    if (i == 0) expected = {0, 0, 0};
    if (i == 7) expected = {0x20, 0x20, 0x20};
    if (i == 9) expected = {0x3F, 0, 0};
    if (i == 15) expected = {0x3F, 0x3F, 0x3F};
    EXPECT_EQ(logo.colours[i], expected) << "entry " << i;
  }
}

TEST_F(LogoBitmap, NewColoursTakeFreeEntriesInOrderOfFirstUseFromTheBottomRow) {
  Bitmap bmp;
  // None of these sixteen colours equals a fixed one, so they all compete for the twelve free
  // entries.
  for (uint32_t i = 0; i < 16; ++i) bmp.palette[i] = 0x00102030 + i * 0x00010101;
  bmp.width = 16;
  // The bottom row is scanned first: value 15 is the first new colour, then 14, ...
  std::vector<uint8_t> bottom;
  for (int v = 15; v >= 3; --v) bottom.push_back(static_cast<uint8_t>(v));
  bottom.insert(bottom.end(), {0, 1, 2});
  std::vector<uint8_t> top(16);
  // The top row counts up while the bottom row counts down, so a scan starting at the top would
  // number the colours differently and fail the comparison.
  for (uint8_t x = 0; x < 16; ++x) top[x] = x;
  bmp.picture = {top, bottom};
  Logo logo = convert(bmp);
  // The indices from 0 to 15 without the fixed 0, 7, 9 and 15.
  const std::vector<int> order = {1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 13, 14};
  std::vector<int> expectedBottom(order);
  expectedBottom.insert(expectedBottom.end(), {0, 0, 0, 0});  // the thirteenth colour on
  ASSERT_EQ(logo.indices.size(), 2u);
  EXPECT_EQ(logo.indices[1], expectedBottom);
  for (size_t k = 0; k < order.size(); ++k) {
    // The bottom row begins 15, 14, 13, so the k-th new colour is palette value 15 - k; k = 0
    // lands in entry 1, k = 6 in entry 8.
    uint32_t c = bmp.palette[15 - k];
    EXPECT_EQ(logo.colours[order[k]], level(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  }
  // The four colours that found no entry share index 0 but must not overwrite its black.
  EXPECT_EQ(logo.colours[0], (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST_F(LogoBitmap, PlanesAndPartialGroupsForVariousWidths) {
  struct Case {
    uint32_t width;
    size_t rowLength;
  };
  // Widths just below, at and just above a group of eight pixels, plus one long row. Width 17
  // rounds up to 24, giving 12 bytes.
  for (Case c : {Case{1, 4}, Case{8, 4}, Case{9, 8}, Case{17, 12}, Case{5200, 2600}}) {
    Bitmap bmp;
    bmp.palette[0] = BLACK;
    bmp.palette[1] = GREY;
    bmp.palette[2] = BLUE;
    bmp.palette[3] = WHITE;
    bmp.width = c.width;
    std::vector<std::vector<int>> expected;
    for (uint32_t r = 0; r < 3; ++r) {
      std::vector<uint8_t> row;
      std::vector<int> indices;
      for (uint32_t x = 0; x < c.width; ++x) {
        // The x / 5 term makes pixels eight apart always differ, and the r * 3 term makes the
        // three rows differ at every x, so a misplaced byte or row shows up.
        uint8_t v = static_cast<uint8_t>((x * 7 + r * 3 + x / 5) % 4);
        row.push_back(v);
        // Only fixed colours are used, so the expected indices do not depend on the order of first
        // use.
        indices.push_back(std::array<int, 4>{0, 7, 9, 15}[v]);
      }
      bmp.picture.push_back(row);
      expected.push_back(indices);
    }
    std::vector<uint8_t> out = convertBytes(bmp.bytes());
    EXPECT_EQ(out.size(), 8 + c.rowLength * 3 + 52) << "width " << c.width;
    EXPECT_EQ(decode(out).indices, expected) << "width " << c.width;
  }
}

TEST_F(LogoBitmap, WidthOneWhitePixelIsBitSevenOfEachPlane) {
  Bitmap bmp;
  bmp.palette[0] = WHITE;
  bmp.width = 1;
  bmp.picture = {{0}};
  std::vector<uint8_t> out = convertBytes(bmp.bytes());
  ASSERT_EQ(out.size(), 8u + 4 + 52);
  // Index 15 has all four bits set and each plane is one byte long, so the single pixel appears as
  // 0x80 four times.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.begin() + 12),
            (std::vector<uint8_t>{0x80, 0x80, 0x80, 0x80}));
}

TEST_F(LogoBitmap, HeightZeroGivesHeaderAndColoursOnly) {
  Bitmap bmp;
  // The picture is left empty, so the height is 0 while the width of 10 must still reach the
  // header as 0x0a.
  bmp.width = 10;
  std::vector<uint8_t> out = convertBytes(bmp.bytes());
  ASSERT_EQ(out.size(), 60u);
  // The explicit length is needed because the expected header contains zero bytes, which would
  // otherwise end the string.
  EXPECT_EQ(std::string(out.begin(), out.begin() + 8), std::string("TVBM\x0a\0\0\0", 8));
  EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 12), "RGB ");
}

TEST_F(LogoBitmap, AllOnesPaletteEntryUsesTheFirstFreeEntryAndLeavesItFree) {
  Bitmap bmp;
  bmp.palette[0] = 0xFFFFFFFF;
  bmp.palette[1] = 0x00112233;
  bmp.palette[2] = 0x00445566;
  bmp.width = 3;
  bmp.picture = {{0, 1, 2}};
  Logo logo = convert(bmp);
  // The all-ones colour is given entry 1 without claiming it, so 0x00112233 gets entry 1 as well
  // and 0x00445566 follows in entry 2.
  EXPECT_EQ(logo.indices, (std::vector<std::vector<int>>{{1, 1, 2}}));
  EXPECT_EQ(logo.colours[1], level(0x33, 0x22, 0x11));
}

TEST_F(LogoBitmap, NonZeroReservedByteDoesNotMatchAFixedColour) {
  Bitmap bmp;
  bmp.palette[0] = 0x01000000;  // black with reserved byte 1
  bmp.palette[1] = 0x01FFFFFF;  // white with reserved byte 1
  bmp.width = 2;
  bmp.picture = {{0, 1}};
  // Matching covers all 32 bits of the palette value, so these two count as new colours and take
  // entries 1 and 2 instead of 0 and 15.
  EXPECT_EQ(convert(bmp).indices, (std::vector<std::vector<int>>{{1, 2}}));
}

TEST_F(LogoBitmap, TopDownHighOffsetAndHeaderSizesConvertLikeThePlainBitmap) {
  Bitmap plain;
  // The largest value is 0x00102030, so every reserved byte is 0 and the core header variant,
  // which cannot store that byte, still describes the same colours.
  for (uint32_t i = 0; i < 16; ++i) plain.palette[i] = 0x00010203 * (i + 1);
  plain.width = 11;
  for (uint8_t r = 0; r < 5; ++r) {
    std::vector<uint8_t> row;
    for (uint8_t x = 0; x < 11; ++x) row.push_back(static_cast<uint8_t>((r * 5 + x) % 16));
    plain.picture.push_back(row);
  }
  const std::vector<uint8_t> expected = convertBytes(plain.bytes());

  Bitmap topDown = plain;
  topDown.topDown = true;
  // The file rows are now in reverse order. Equal output means that colours are still numbered
  // from the bottom row of the picture, not from the first row in the file.
  EXPECT_EQ(convertBytes(topDown.bytes()), expected);

  Bitmap farPixels = plain;
  // Leaves a gap of zeros between palette and pixels, which must not be read as rows.
  farPixels.pixelOffset = 0x1234;
  EXPECT_EQ(convertBytes(farPixels.bytes()), expected);

  // The palette follows the information header, whatever its size; the pixels are where the
  // file header says.
  for (uint32_t headerSize : {108u, 124u}) {
    Bitmap larger = plain;
    larger.headerSize = headerSize;
    larger.pixelOffset = 14 + headerSize + 64;  // 186, 202: the palette at 122 or 138
    EXPECT_EQ(convertBytes(larger.bytes()), expected) << headerSize;
  }
  Bitmap core = plain;
  core.headerSize = 12;
  // The core header ends at 14 + 12 = 26 and its palette takes 16 entries of 3 bytes.
  core.pixelOffset = 26 + 48;
  EXPECT_EQ(convertBytes(core.bytes()), expected);
}

TEST_F(LogoBitmap, OnlyUncompressedFourBitBitmapsAreConverted) {
  Bitmap base;
  base.width = 8;
  base.picture = {std::vector<uint8_t>(8, 1), std::vector<uint8_t>(8, 2)};
  struct Case {
    const char* what;
    uint16_t bitCount;
    uint32_t compression;
    LogoConversion outcome;
  } cases[] = {
      {"1-bit", 1, 0, LogoConversion::WrongDepth},
      {"8-bit", 8, 0, LogoConversion::WrongDepth},
      {"24-bit", 24, 0, LogoConversion::WrongDepth},
      {"32-bit with bit fields", 32, 3, LogoConversion::WrongDepth},
      {"RLE8", 8, 1, LogoConversion::WrongDepth},
      {"RLE4", 4, 2, LogoConversion::Compressed},
  };
  // The depth is judged before the compression: RLE8 is reported as WrongDepth, and only the 4-bit
  // RLE4 case gets as far as Compressed. The depth is filled in even when the bitmap is refused.
  for (const Case& c : cases) {
    Bitmap bmp = base;
    bmp.bitCount = c.bitCount;
    bmp.compression = c.compression;
    const LogoResult r = bitmapToLogo(bmp.bytes());
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    EXPECT_EQ(r.details.bitsPerPixel, c.bitCount) << c.what;
    EXPECT_TRUE(r.logo.empty()) << c.what;
  }
  // A real 1-bit bitmap is shorter than a 16-colour palette would be: still told by its depth.
  std::vector<uint8_t> oneBit = base.bytes();
  put16(oneBit, 28, 1);
  // 62 is 14 + 40 and two 4-byte palette entries; 8 is two rows of 4 bytes. At 70 bytes the file
  // ends before offset 118, so a length check made first would report Truncated instead.
  oneBit.resize(62 + 8);
  EXPECT_EQ(bitmapToLogo(oneBit).outcome, LogoConversion::WrongDepth);
}

TEST_F(LogoBitmap, PixelsThatLoseTheirColourAreCounted) {
  Bitmap bmp;
  // Sixteen colours, none of them a fixed one: twelve find an entry, four do not.
  for (uint32_t i = 0; i < 16; ++i) bmp.palette[i] = 0x00100000 + i;
  bmp.width = 16;
  std::vector<uint8_t> row;
  for (uint8_t x = 0; x < 16; ++x) row.push_back(x);
  bmp.picture = {row, row, row};
  const LogoResult r = bitmapToLogo(bmp.bytes());
  ASSERT_EQ(r.outcome, LogoConversion::Converted);
  // Values 0 to 11 take the twelve free entries in the first row scanned, leaving 12 to 15 without
  // one in each of the three rows.
  EXPECT_EQ(r.details.pixelsChanged, 4u * 3u);
  // Black with a reserved byte finds no entry either, but as index 0 it stays black.
  bmp.palette[15] = 0x01000000;
  // Value 15 now falls back to index 0 and still shows black, so only 12, 13 and 14 count in each
  // row.
  EXPECT_EQ(bitmapToLogo(bmp.bytes()).details.pixelsChanged, 3u * 3u);
  // Twelve new colours fit.
  bmp.picture = {std::vector<uint8_t>(row.begin(), row.begin() + 12)};
  bmp.width = 12;
  EXPECT_EQ(bitmapToLogo(bmp.bytes()).details.pixelsChanged, 0u);
}

TEST_F(LogoBitmap, LogoBackToABitmapAndAgain) {
  Bitmap bmp;
  // The components of the last three colours are multiples of 4, so cutting them to six bits loses
  // nothing and the exact comparison below can hold.
  bmp.palette = {BLACK, GREY, BLUE, WHITE, 0x00102030, 0x00400000, 0x00004000};
  bmp.width = 13;
  for (uint8_t r = 0; r < 5; ++r) {
    std::vector<uint8_t> row;
    for (uint8_t x = 0; x < 13; ++x) row.push_back(static_cast<uint8_t>((r + x) % 7));
    bmp.picture.push_back(row);
  }
  const std::vector<uint8_t> logo = bitmapToLogo(bmp.bytes()).logo;
  const std::optional<std::vector<uint8_t>> back = logoToBitmap(logo);
  ASSERT_TRUE(back.has_value());
  const std::vector<uint8_t>& b = *back;
  // A 16-colour bitmap with a 40-byte header, palette at 54 and pixels at 118.
  ASSERT_EQ(b.size(), 118u + 8 * 5);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 2), "BM");
  EXPECT_EQ(b[10], 118);
  EXPECT_EQ(b[14], 40);
  EXPECT_EQ(b[28], 4);
  EXPECT_EQ(b[30], 0);
  // The fixed colours come back exactly, so converting again gives the same logo.
  EXPECT_EQ(bitmapToLogo(b).logo, logo);
  // Every pixel shows the colour it had.
  for (uint32_t r = 0; r < 5; ++r) {
    for (uint32_t x = 0; x < 13; ++x) {
      // The bitmap that comes back is bottom-up with 8-byte rows for width 13, so picture row 0
      // starts at 118 + 32.
      const uint8_t packed = b[118 + (4 - r) * 8 + x / 2];
      const unsigned value = x % 2 == 0 ? packed >> 4 : packed & 0x0F;
      uint32_t colour = 0;
      // Collects all four bytes of the entry, so the reserved byte has to come back as 0 too.
      for (int c = 0; c < 4; ++c) colour |= uint32_t{b[54 + 4 * value + c]} << 8 * c;
      EXPECT_EQ(colour, bmp.palette[bmp.picture[r][x]]) << r << "," << x;
    }
  }
  // Rows of no pixels, ending at the very end of the file.
  Bitmap empty;
  // Three rows at width 0 take no bytes, so the row data starts and ends at the end of the file;
  // this must count as valid, not as truncated.
  empty.picture = {{}, {}, {}};
  const LogoResult emptyLogo = bitmapToLogo(empty.bytes());
  ASSERT_EQ(emptyLogo.outcome, LogoConversion::Converted);
  ASSERT_TRUE(logoToBitmap(emptyLogo.logo).has_value());
  EXPECT_EQ(bitmapToLogo(*logoToBitmap(emptyLogo.logo)).logo, emptyLogo.logo);

  // The length must match exactly: one missing trailer byte is enough for a refusal, as is a BMP
  // passed in place of a logo.
  EXPECT_EQ(logoToBitmap(std::vector<uint8_t>(logo.begin(), logo.end() - 1)), std::nullopt);
  EXPECT_EQ(logoToBitmap(bmp.bytes()), std::nullopt);
}

TEST_F(LogoBitmap, MalformedSourcesAreRefused) {
  Bitmap bmp;
  bmp.width = 16;
  bmp.picture = {std::vector<uint8_t>(16), std::vector<uint8_t>(16)};
  std::vector<uint8_t> whole = bmp.bytes();

  std::vector<uint8_t> shortRows(whole.begin(), whole.end() - 1);
  EXPECT_EQ(result(shortRows), LogoConversion::Truncated);
  // The palette runs from 54 to 118, so 100 bytes cut it off partway.
  std::vector<uint8_t> shortPalette(whole.begin(), whole.begin() + 100);
  EXPECT_EQ(result(shortPalette), LogoConversion::Truncated);
  struct Patch {
    size_t field;
    uint32_t value;
    LogoConversion result;
  };
  // Each patch changes one header field of a valid 134-byte file. Width 0x10000 is the first that
  // the 16-bit width field of a logo cannot hold, and height 0x80000000 has no positive
  // counterpart in 32 signed bits.
  for (Patch p : {Patch{10, 0xFFFFFF00, LogoConversion::Truncated},  // pixel data offset
                  Patch{22, 0x7FFF0000, LogoConversion::TooLarge},   // height
                  Patch{22, 0x80000000, LogoConversion::TooLarge},   // the lowest negative height
                  Patch{18, 0x10000, LogoConversion::TooLarge},      // width
                  Patch{18, 0x80000000, LogoConversion::TooLarge}}) {
    std::vector<uint8_t> patched = whole;
    put32(patched, p.field, p.value);
    EXPECT_EQ(result(patched), p.result) << p.field << " " << std::hex << p.value;
  }

  EXPECT_EQ(convertBitmapToLogo(dir.file("absent.bmp"), dir.file("out.bin")),
            LogoConversion::SourceUnreadable);
  // The loop left its last patched source in in.bmp, so the valid one is written again; the only
  // thing that can then fail is the target path.
  dir.write("in.bmp", whole);
  EXPECT_EQ(convertBitmapToLogo(dir.file("in.bmp"), dir.file("no/such/dir/out.bin")),
            LogoConversion::TargetUnwritable);
}

}  // namespace
}  // namespace torva::adding
