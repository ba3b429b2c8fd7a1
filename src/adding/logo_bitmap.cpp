#include "adding/logo_bitmap.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "image/little_endian.h"
#include "platform/file.h"

namespace torva::adding {
namespace {

constexpr uint32_t PALETTE_OFFSET = 54;
constexpr uint32_t PALETTE_ENTRIES = 16;
constexpr uint32_t PALETTE_END = PALETTE_OFFSET + PALETTE_ENTRIES * 4;
constexpr uint32_t TARGET_HEADER_SIZE = 8;
constexpr uint32_t FREE_ENTRY = 0xFFFFFFFF;
constexpr int NO_ENTRY = 16;

using image::littleEndian32;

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
  std::array<uint8_t, 4 + PALETTE_ENTRIES * 3> trailer() const {
    std::array<uint8_t, 4 + PALETTE_ENTRIES * 3> out{'R', 'G', 'B', ' '};
    for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i) {
      for (uint32_t b = 0; b < 3; ++b) {
        out[4 + i * 3 + b] = static_cast<uint8_t>(((entries_[i] >> (8 * b)) & 0xFF) >> 2);
      }
    }
    return out;
  }

 private:
  std::array<uint32_t, PALETTE_ENTRIES> entries_;
};

// One row of 4-bit pixels into four bit planes of (rowLength / 4) bytes each, leftmost pixel in
// bit 7; a last group of fewer than 8 pixels is left-aligned.
void convertRow(const std::vector<uint8_t>& source, std::vector<uint8_t>& target, uint32_t width,
                const std::array<uint32_t, PALETTE_ENTRIES>& palette, ColourTable& colours) {
  const size_t planeLength = target.size() / 4;
  std::array<uint8_t, 4> planes{};
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t packed = source[x / 2];
    unsigned value = (x & 1) != 0 ? packed & 0x0F : packed >> 4;
    int index = colours.indexOf(palette[value]);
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

}  // namespace

LogoConversion convertBitmapToLogo(const std::string& source, const std::string& target) {
  std::optional<platform::File> in = platform::File::open(source, platform::OpenMode::Read);
  if (!in) return LogoConversion::SourceUnreadable;
  const uint64_t sourceSize = in->size();
  std::array<uint8_t, PALETTE_END> head{};
  if (in->read(head.data(), head.size()) != head.size()) {
    return in->failed() ? LogoConversion::SourceUnreadable : LogoConversion::Truncated;
  }

  const uint32_t pixelOffset = littleEndian32(&head[10]);
  const auto width = static_cast<int32_t>(littleEndian32(&head[18]));
  const auto rawHeight = static_cast<int32_t>(littleEndian32(&head[22]));
  // A negative height marks rows stored top row first.
  const bool topDown = rawHeight < 0;
  const int64_t height = topDown ? -static_cast<int64_t>(rawHeight) : rawHeight;
  if (width < 0 || width > 0xFFFF || height > 0xFFFF) return LogoConversion::TooLarge;

  const uint32_t rowLength = ((static_cast<uint32_t>(width) + 7) & ~7u) / 2;
  const auto rows = static_cast<uint32_t>(height);
  const uint64_t pixelBytes = static_cast<uint64_t>(rowLength) * rows;
  if (rows != 0 && pixelOffset + pixelBytes > sourceSize) return LogoConversion::Truncated;

  std::array<uint32_t, PALETTE_ENTRIES> palette{};
  for (uint32_t i = 0; i < PALETTE_ENTRIES; ++i) {
    palette[i] = littleEndian32(&head[PALETTE_OFFSET + 4 * i]);
  }

  std::optional<platform::File> out = platform::File::open(target, platform::OpenMode::Create);
  if (!out) return LogoConversion::TargetUnwritable;
  const uint8_t header[TARGET_HEADER_SIZE] = {'T',
                                              'V',
                                              'B',
                                              'M',
                                              static_cast<uint8_t>(width),
                                              static_cast<uint8_t>(width >> 8),
                                              static_cast<uint8_t>(rows),
                                              static_cast<uint8_t>(rows >> 8)};
  if (out->write(header, sizeof header) != sizeof header) return LogoConversion::TargetUnwritable;

  // Rows are taken from the bottom of the picture up, which fixes the order in which colours get
  // their entries; the target holds them top row first.
  ColourTable colours;
  std::vector<uint8_t> sourceRow(rowLength);
  std::vector<uint8_t> targetRow(rowLength);
  for (uint32_t k = 0; k < rows; ++k) {
    const uint32_t fileRow = topDown ? rows - 1 - k : k;
    if (topDown || k == 0) {
      if (!in->seek(pixelOffset + static_cast<uint64_t>(fileRow) * rowLength)) {
        return LogoConversion::SourceUnreadable;
      }
    }
    if (in->read(sourceRow.data(), rowLength) != rowLength) {
      return in->failed() ? LogoConversion::SourceUnreadable : LogoConversion::Truncated;
    }
    convertRow(sourceRow, targetRow, static_cast<uint32_t>(width), palette, colours);
    const uint32_t targetRowNumber = rows - 1 - k;
    if (!out->seek(TARGET_HEADER_SIZE + static_cast<uint64_t>(targetRowNumber) * rowLength) ||
        out->write(targetRow.data(), rowLength) != rowLength) {
      return LogoConversion::TargetUnwritable;
    }
  }

  const auto trailer = colours.trailer();
  if (!out->seek(TARGET_HEADER_SIZE + pixelBytes) ||
      out->write(trailer.data(), trailer.size()) != trailer.size() || !out->close()) {
    return LogoConversion::TargetUnwritable;
  }
  return LogoConversion::Converted;
}

}  // namespace torva::adding
