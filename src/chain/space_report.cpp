#include "chain/space_report.h"

#include "image/image_layout.h"

namespace torva::chain {

uint32_t systemBiosSpace(uint64_t memberLength) {
  const auto space = static_cast<uint32_t>(memberLength);
  return space >= image::SYSTEM_BIOS_MIN_SPAN ? space + 1 : image::SYSTEM_BIOS_MIN_SPAN;
}

SpaceFigures spaceFigures(const AreaBounds& image, uint32_t biosSpace, uint32_t rowsSpace) {
  SpaceFigures figures;
  figures.systemBiosSpace = biosSpace;
  figures.used = biosSpace + rowsSpace;
  // Without a chain the system BIOS lies at topBase, outside the area that areaLimit ends.
  const bool chained = image.chainStart != 0;
  figures.space = chained ? image.areaLimit - image.areaStart : biosSpace + image.areaLimit;
  figures.remaining =
      static_cast<int32_t>(chained ? image.areaLimit - image.areaStart - figures.used
                                   : image.areaLimit - (figures.used - biosSpace));
  return figures;
}

}  // namespace torva::chain
