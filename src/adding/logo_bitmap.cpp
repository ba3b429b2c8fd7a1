#include "adding/logo_bitmap.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "image/little_endian.h"
#include "platform/file.h"
#include "platform/work_file.h"

namespace torva::adding {
namespace {

constexpr uint32_t FILE_HEADER_SIZE = 14;
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr uint32_t CORE_HEADER_SIZE = 12;
constexpr uint32_t PALETTE_ENTRIES = 16;
constexpr uint32_t TARGET_HEADER_SIZE = 8;
constexpr uint32_t TRAILER_SIZE = 4 + PALETTE_ENTRIES * 3;
constexpr uint32_t FREE_ENTRY = 0xFFFFFFFF;
constexpr int NO_ENTRY = 16;
constexpr uint32_t BITMAP_PIXEL_OFFSET = FILE_HEADER_SIZE + INFO_HEADER_SIZE + PALETTE_ENTRIES * 4;

using image::littleEndian16;
using image::littleEndian32;
using image::putLittleEndian16;
using image::putLittleEndian32;

// The 16 colours of the logo: entries are compared as the four palette bytes (blue, green, red,
// reserved) read as one little-endian word, so the reserved byte takes part.
class ColourTable {
 public:
  ColourTable() {
    entries_.fill(FREE_ENTRY);
    entries_[0] = 0x00000000;   // black
    entries_[7] = 0x00808080;   // grey
    entries_[9] = 0x000000FF;   // blue
    entries_[15] = 0x00FFFFFF;  // white
  }

  // The entry holding `colour`, else the first free one (which takes it), else NO_ENTRY. A colour
  // of four 0xFF bytes equals a free entry and leaves it free.
  int indexOf(uint32_t colour) {
    for (int i = 0; i < static_cast<int>(PALETTE_ENTRIES); ++i) {
      if (entries_[i] == colour) return i;
    }
    for (int i = 0; i < static_cast<int>(PALETTE_ENTRIES); ++i) {
      if (entries_[i] == FREE_ENTRY) {
        entries_[i] = colour;
        return i;
      }
    }
    return NO_ENTRY;
  }

  // "RGB " and three 6-bit levels per entry, in the entry's byte order.
  void appendTrailer(std::vector<uint8_t>& out) const {
    for (char c : {'R', 'G', 'B', ' '}) out.push_back(static_cast<uint8_t>(c));
    for (uint32_t entry : entries_) {
      for (uint32_t b = 0; b < 3; ++b) {
        out.push_back(static_cast<uint8_t>(((entry >> (8 * b)) & 0xFF) >> 2));
      }
    }
  }

 private:
  std::array<uint32_t, PALETTE_ENTRIES> entries_;
};

// One row of 4-bit pixels into four bit planes of (rowLength / 4) bytes each, leftmost pixel in
// bit 7; a last group of fewer than 8 pixels is left-aligned. Counts the pixels whose colour
// found no entry and lost it.
void convertRow(const uint8_t* source, uint8_t* target, size_t rowLength, uint32_t width,
                const std::array<uint32_t, PALETTE_ENTRIES>& palette, ColourTable& colours,
                uint64_t& changed) {
  const size_t planeLength = rowLength / 4;
  std::array<uint8_t, 4> planes{};
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t packed = source[x / 2];
    const unsigned value = (x & 1) != 0 ? packed & 0x0F : packed >> 4;
    int index = colours.indexOf(palette[value]);
    // Index 16 sets no plane bit: the pixel becomes black, which changes it unless it is black.
    if (index == NO_ENTRY && (palette[value] & 0xFFFFFF) != 0) ++changed;
    for (unsigned p = 0; p < 4; ++p) {
      planes[p] = static_cast<uint8_t>(planes[p] << 1 | ((index >> p) & 1));
    }
    if (x % 8 == 7) {
      for (unsigned p = 0; p < 4; ++p) target[x / 8 + p * planeLength] = planes[p];
      planes.fill(0);
    }
  }
  if (uint32_t rest = width % 8; rest != 0) {
    for (unsigned p = 0; p < 4; ++p) {
      target[width / 8 + p * planeLength] = static_cast<uint8_t>(planes[p] << (8 - rest));
    }
  }
}

LogoResult failed(LogoConversion outcome, uint16_t bitsPerPixel = 0) {
  LogoResult result;
  result.outcome = outcome;
  result.details.bitsPerPixel = bitsPerPixel;
  return result;
}

// Widens a 6-bit level to 8 bits so that 0, 0x20 and 0x3F give back 0x00, 0x80 and 0xFF.
uint8_t widenLevel(uint8_t level) {
  return level >= 0x3F ? 0xFF : static_cast<uint8_t>(level << 2);
}

}  // namespace

LogoResult bitmapToLogo(std::span<const uint8_t> bmp) {
  if (bmp.size() < FILE_HEADER_SIZE + 4) return failed(LogoConversion::Truncated);
  // Headers that declare less than the 40 bytes of the classic layout (other than the core
  // header) are read as that layout, as they always were.
  const uint32_t declared = littleEndian32(&bmp[FILE_HEADER_SIZE]);
  const bool core = declared == CORE_HEADER_SIZE;
  const uint64_t headerSize = core || declared >= INFO_HEADER_SIZE ? declared : INFO_HEADER_SIZE;
  const uint32_t entrySize = core ? 3 : 4;
  const uint64_t paletteOffset = FILE_HEADER_SIZE + headerSize;
  if (bmp.size() < FILE_HEADER_SIZE + (core ? CORE_HEADER_SIZE : INFO_HEADER_SIZE)) {
    return failed(LogoConversion::Truncated);
  }

  const uint8_t* info = &bmp[FILE_HEADER_SIZE];
  const uint16_t bitsPerPixel = littleEndian16(info + (core ? 10 : 14));
  if (bitsPerPixel != 4) return failed(LogoConversion::WrongDepth, bitsPerPixel);
  if (!core && littleEndian32(info + 16) != 0) return failed(LogoConversion::Compressed, 4);

  int64_t width = core ? littleEndian16(info + 4) : static_cast<int32_t>(littleEndian32(info + 4));
  int64_t rawHeight =
      core ? littleEndian16(info + 6) : static_cast<int32_t>(littleEndian32(info + 8));
  // A negative height marks rows stored top row first.
  const bool topDown = rawHeight < 0;
  const int64_t height = topDown ? -rawHeight : rawHeight;
  if (width < 0 || width > 0xFFFF || height > 0xFFFF) return failed(LogoConversion::TooLarge, 4);

  // Entries past the number the header says are used are black.
  const uint32_t used = core ? 0 : littleEndian32(info + 32);
  const uint32_t entries = used == 0 || used > PALETTE_ENTRIES ? PALETTE_ENTRIES : used;
  if (paletteOffset + uint64_t{entries} * entrySize > bmp.size()) {
    return failed(LogoConversion::Truncated, 4);
  }
  std::array<uint32_t, PALETTE_ENTRIES> palette{};
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* entry = &bmp[paletteOffset + uint64_t{i} * entrySize];
    palette[i] = core ? static_cast<uint32_t>(entry[0] | entry[1] << 8 | entry[2] << 16)
                      : littleEndian32(entry);
  }

  const uint32_t pixelOffset = littleEndian32(&bmp[10]);
  const auto columns = static_cast<uint32_t>(width);
  const auto rows = static_cast<uint32_t>(height);
  const size_t rowLength = ((columns + 7) & ~7u) / 2;
  const uint64_t pixelBytes = uint64_t{rowLength} * rows;
  if (rows != 0 && pixelOffset + pixelBytes > bmp.size()) {
    return failed(LogoConversion::Truncated, 4);
  }

  LogoResult result;
  result.details.bitsPerPixel = 4;
  std::vector<uint8_t>& logo = result.logo;
  logo.resize(TARGET_HEADER_SIZE + pixelBytes);
  std::memcpy(logo.data(), LOGO_SIGNATURE, 4);
  putLittleEndian16(&logo[4], static_cast<uint16_t>(columns));
  putLittleEndian16(&logo[6], static_cast<uint16_t>(rows));

  // Rows are taken from the bottom of the picture up, which fixes the order in which colours get
  // their entries; the target holds them top row first.
  ColourTable colours;
  for (uint32_t k = 0; k < rows; ++k) {
    const uint32_t fileRow = topDown ? rows - 1 - k : k;
    const uint32_t targetRow = rows - 1 - k;
    // Pointer arithmetic rather than indexing: a row of width 0 may end at the very end.
    convertRow(bmp.data() + pixelOffset + uint64_t{fileRow} * rowLength,
               logo.data() + TARGET_HEADER_SIZE + uint64_t{targetRow} * rowLength, rowLength,
               columns, palette, colours, result.details.pixelsChanged);
  }
  colours.appendTrailer(logo);
  return result;
}

LogoConversion convertBitmapToLogo(const std::string& source, const std::string& target,
                                   LogoDetails* details, std::vector<uint8_t>* logo) {
  std::optional<platform::File> in = platform::File::open(source, platform::OpenMode::Read);
  if (!in) return LogoConversion::SourceUnreadable;
  const uint64_t size = in->size();
  if (size > std::numeric_limits<size_t>::max()) return LogoConversion::TooLarge;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (in->read(bytes.data(), bytes.size()) != bytes.size()) {
    if (in->failed()) return LogoConversion::SourceUnreadable;
    bytes.resize(0);  // the file shrank while it was read
  }

  const LogoResult result = bitmapToLogo(bytes);
  if (details != nullptr) *details = result.details;
  if (result.outcome != LogoConversion::Converted) return result.outcome;
  if (logo != nullptr) *logo = result.logo;
  if (target.empty()) return LogoConversion::Converted;
  // A fresh file renamed to the target: the target's name is never opened (it may be a link).
  std::string reason;
  std::optional<platform::TempFileGuard> placed =
      platform::writeWorkFile(target, result.logo, reason);
  if (!placed) return LogoConversion::TargetUnwritable;
  placed->keep();  // the caller owns the target
  return LogoConversion::Converted;
}

bool isLogo(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), LOGO_SIGNATURE, 4) == 0;
}

std::optional<std::vector<uint8_t>> logoToBitmap(std::span<const uint8_t> logo) {
  if (logo.size() < TARGET_HEADER_SIZE || !isLogo(logo)) {
    return std::nullopt;
  }
  const uint16_t width = littleEndian16(&logo[4]);
  const uint16_t height = littleEndian16(&logo[6]);
  const size_t rowLength = ((uint32_t{width} + 7) & ~7u) / 2;
  const size_t planeLength = rowLength / 4;
  const size_t pixelBytes = rowLength * height;
  const size_t trailer = TARGET_HEADER_SIZE + pixelBytes;
  if (logo.size() < trailer + TRAILER_SIZE || std::memcmp(&logo[trailer], "RGB ", 4) != 0) {
    return std::nullopt;
  }

  std::vector<uint8_t> bmp(BITMAP_PIXEL_OFFSET + pixelBytes, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  putLittleEndian32(&bmp[2], static_cast<uint32_t>(bmp.size()));
  putLittleEndian32(&bmp[10], BITMAP_PIXEL_OFFSET);
  uint8_t* info = &bmp[FILE_HEADER_SIZE];
  putLittleEndian32(info, INFO_HEADER_SIZE);
  putLittleEndian32(info + 4, width);
  putLittleEndian32(info + 8, height);
  putLittleEndian16(info + 12, 1);  // planes
  putLittleEndian16(info + 14, 4);  // bits per pixel
  putLittleEndian32(info + 20, static_cast<uint32_t>(pixelBytes));
  putLittleEndian32(info + 32, PALETTE_ENTRIES);
  for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i) {
    for (uint32_t b = 0; b < 3; ++b) {
      bmp[FILE_HEADER_SIZE + INFO_HEADER_SIZE + 4 * i + b] =
          widenLevel(logo[trailer + 4 + 3 * i + b]);
    }
  }
  // Logo rows are top row first, bitmap rows bottom row first.
  for (size_t row = 0; row < height; ++row) {
    const uint8_t* planes = logo.data() + TARGET_HEADER_SIZE + row * rowLength;
    uint8_t* pixels = bmp.data() + BITMAP_PIXEL_OFFSET + (height - 1 - row) * rowLength;
    for (size_t x = 0; x < width; ++x) {
      unsigned index = 0;
      for (unsigned p = 0; p < 4; ++p) {
        index |= ((planes[p * planeLength + x / 8] >> (7 - x % 8)) & 1u) << p;
      }
      pixels[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
    }
  }
  return bmp;
}

}  // namespace torva::adding
