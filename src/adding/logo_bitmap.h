// 16-colour bitmaps ("BM" files) turned into the planar logo bitmap ("TVBM") stored in the image,
// and logo bitmaps turned back into 16-colour bitmaps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torva::adding {

enum class LogoConversion {
  Converted,
  SourceUnreadable,  // the source cannot be opened or read
  Truncated,         // the header, palette or pixel rows lie past the end of the source
  TooLarge,          // width or height does not fit the 16-bit fields of the logo bitmap
  TargetUnwritable,  // the target cannot be created or written
  WrongDepth,        // not 4 bits per pixel (the depth is in LogoDetails::bitsPerPixel)
  Compressed,        // run-length or otherwise compressed pixels
};

// What a conversion found beyond its outcome.
struct LogoDetails {
  uint16_t bitsPerPixel = 0;
  // Pixels whose colour found no entry of the logo's 16 and became black.
  uint64_t pixelsChanged = 0;
};

struct LogoResult {
  LogoConversion outcome = LogoConversion::Converted;
  std::vector<uint8_t> logo;  // the logo bitmap, when Converted
  LogoDetails details;
};

// Converts the bytes of a bitmap into a logo bitmap. The source must be an uncompressed 4-bit
// bitmap; its information header may have any size (40, 108, 124 bytes, or the 12-byte core
// header): the palette follows it and the pixels are where the file header says. Four colour
// entries are fixed (0 black, 7 grey, 9 blue, 15 white); the others are handed out in order of
// first use, scanning the picture from its bottom row up and each row from left to right; a
// colour that finds no entry gets index 0. Both row orders are accepted.
LogoResult bitmapToLogo(std::span<const uint8_t> bitmap);

// The same from file to file: reads `source`, creates (or empties) `target` and writes the logo
// bitmap there. Prints nothing; on failure the target may be missing or partial.
LogoConversion convertBitmapToLogo(const std::string& source, const std::string& target,
                                   LogoDetails* details = nullptr,
                                   std::vector<uint8_t>* logo = nullptr);

// A logo bitmap as a 16-colour bitmap with a 40-byte information header, palette at 54 and
// pixels at 118, bottom row first; the 6-bit colour levels are widened so that black, grey, blue
// and white come out as the exact colours the conversion keeps fixed. None when `logo` is not a
// whole logo bitmap.
std::optional<std::vector<uint8_t>> logoToBitmap(std::span<const uint8_t> logo);

// The first bytes of every logo bitmap.
inline constexpr char LOGO_SIGNATURE[] = "TVBM";
// Whether `bytes` begin as a logo bitmap does.
bool isLogo(std::span<const uint8_t> bytes);

}  // namespace torva::adding
