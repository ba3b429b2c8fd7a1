/*
 * Ties the .bmp ending of a name to what the data really is. namesBitmap judges the name and
 * isBitmap the first two bytes; extractedBytes and rawDataName change nothing when the name lacks
 * the ending or the data already begins with "BM". Otherwise extractedBytes converts logo data or
 * returns a message, while rawDataName changes the name.
 */
#include "cli/bitmap_names.h"

#include <optional>

#include "adding/logo_bitmap.h"

namespace torva::cli {
namespace {

constexpr std::string_view BITMAP_ENDING = ".bmp";

bool isBitmap(std::span<const uint8_t> data) {
  return data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
}

}  // namespace

bool namesBitmap(std::string_view path) {
  // For a shorter path the subtraction below would wrap around and substr would throw. A bare
  // ".bmp" passes.
  if (path.size() < BITMAP_ENDING.size()) return false;
  const std::string_view ending = path.substr(path.size() - BITMAP_ENDING.size());
  for (size_t i = 0; i < ending.size(); ++i) {
    const char c =
        ending[i] >= 'A' && ending[i] <= 'Z' ? static_cast<char>(ending[i] - 'A' + 'a') : ending[i];
    if (c != BITMAP_ENDING[i]) return false;
  }
  return true;
}

std::variant<std::vector<uint8_t>, std::string> extractedBytes(const std::string& path,
                                                               std::span<const uint8_t> data) {
  if (!namesBitmap(path) || isBitmap(data)) return std::vector<uint8_t>(data.begin(), data.end());
  if (std::optional<std::vector<uint8_t>> bitmap = adding::logoToBitmap(data)) {
    return std::move(*bitmap);
  }
  return path +
         ": the data is neither a logo bitmap nor a bitmap, so a .bmp name would not hold one; "
         "give another name for the data as it is";
}

std::string rawDataName(const std::string& name, std::span<const uint8_t> data) {
  if (!namesBitmap(name) || isBitmap(data)) return name;
  return name.substr(0, name.size() - BITMAP_ENDING.size()) + ".bin";
}

}  // namespace torva::cli
