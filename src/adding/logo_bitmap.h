// 16-colour bitmaps ("BM" files) turned into the planar logo bitmap ("TVBM") stored in the image.
#pragma once

#include <string>

namespace torva::adding {

enum class LogoConversion {
  Converted,
  SourceUnreadable,  // the source cannot be opened or read
  Truncated,         // the header, palette or pixel rows lie past the end of the source
  TooLarge,          // width or height does not fit the 16-bit fields of the logo bitmap
  TargetUnwritable,  // the target cannot be created or written
};

// Converts the bitmap `source` into the logo bitmap `target` (created or emptied). Four colour
// entries are fixed (0 black, 7 grey, 9 blue, 15 white); the others are handed out in order of
// first use, scanning the picture from its bottom row up and each row from left to right; a
// colour that finds no entry gets index 0. The source is read as an uncompressed 4-bit bitmap
// with its palette at offset 54, whatever its header says; both row orders are accepted. Prints
// nothing; on failure the target may hold a partial picture.
LogoConversion convertBitmapToLogo(const std::string& source, const std::string& target);

}  // namespace torva::adding
