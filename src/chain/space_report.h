// The space figures of the listing: what the system BIOS takes, and the component area's total,
// used and remaining space.
#pragma once

#include <cstdint>

namespace torva::chain {

struct SpaceFigures {
  uint32_t systemBiosSpace = 0;  // the system BIOS row's compressed size
  uint32_t space = 0;            // "Total compress code space"
  uint32_t used = 0;             // "Total compressed code size": the system BIOS and every row
  int32_t remaining = 0;         // "Remain compress code space"; negative when overfull
};

// The space the system BIOS row shows for a member of `memberLength` bytes: at least 64 KB, and
// one byte beyond its end byte when larger.
uint32_t systemBiosSpace(uint64_t memberLength);

// The image's regions that the figures depend on.
struct AreaBounds {
  uint32_t areaStart = 0;
  uint32_t chainStart = 0;  // 0 when the system BIOS lies at topBase, outside the area
  uint32_t areaLimit = 0;
};

// The figures for an image whose system BIOS takes `biosSpace` and whose rows after it take
// `rowsSpace` in all (member lengths added in 32 bits, as the listing adds them).
SpaceFigures spaceFigures(const AreaBounds& area, uint32_t biosSpace, uint32_t rowsSpace);

}  // namespace torva::chain
