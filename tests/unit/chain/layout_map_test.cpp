/*
 * Checks how an image is cut into consecutive regions and how a row of cells is shared out among
 * regions. The first test describes an image by hand and expects a gapless list in offset order,
 * with the kinds in a fixed sequence. The second passes bare lengths, laid end to end, to the cell
 * split and compares the counts. The two tests share no state.
 */
#include "chain/layout_map.h"

#include <gtest/gtest.h>

#include <numeric>

namespace torva::chain {
namespace {

TEST(LayoutMap, RegionsCoverTheImageAndTheSpecificOnesWin) {
  LayoutInput input;
  input.imageSize = 0x40000;
  input.systemBios = std::make_pair(0u, 0x10000u);
  input.components = {{1, 0x10000, 0x143}, {2, 0x10143, 0x1000}};
  input.freeSpace = std::make_pair(0x11143u, 0x30000u);
  input.checksumPage = 0x2F000;  // inside the free space: drawn over it
  input.bootVgaRoom = std::make_pair(0x34010u, 0x3E000u);
  const std::vector<LayoutRegion> regions = layoutRegions(input);
  uint64_t at = 0;
  // Each region has to start where the one before it ended, so a gap or an overlap fails here.
  for (const LayoutRegion& region : regions) {
    EXPECT_EQ(region.offset, at);
    at = region.end();
  }
  EXPECT_EQ(at, 0x40000u);
  std::vector<RegionKind> kinds;
  for (const LayoutRegion& region : regions) kinds.push_back(region.kind);
  EXPECT_EQ(kinds, (std::vector<RegionKind>{RegionKind::SystemBios, RegionKind::Component,
                                            RegionKind::Component, RegionKind::FreeSpace,
                                            RegionKind::ChecksumPage, RegionKind::Other,
                                            RegionKind::BootVgaRoom, RegionKind::BootBlock}));
  EXPECT_EQ(regions[1].component, 1u);
  EXPECT_EQ(regions[3].end(), 0x2F000u);
  // Nothing in the input claims 0x30000 to 0x34010, so the stretch between the checksum page and
  // the VGA room comes out as Other.
  EXPECT_EQ(regions[5].offset, 0x30000u);
  // A component that claims more than the file has is cut at its end.
  input.components = {{1, 0x3F000, 0x10000}};
  EXPECT_EQ(layoutRegions(input).back().end(), 0x40000u);
}

TEST(LayoutMap, EveryRegionGetsACellWhileThereAreEnough) {
  const auto regionsOf = [](std::vector<uint32_t> lengths) {
    std::vector<LayoutRegion> regions;
    uint32_t at = 0;
    for (uint32_t length : lengths) {
      regions.push_back({RegionKind::Component, at, length, std::nullopt});
      at += length;
    }
    return regions;
  };
  struct Case {
    std::vector<uint32_t> lengths;
    size_t width;
    std::vector<size_t> cells;
  } cases[] = {
      {{50, 50}, 10, {5, 5}},
      {{1000, 1, 1}, 10, {8, 1, 1}},
      {{30, 30, 40}, 7, {2, 2, 3}},
      {{1, 1, 1, 97}, 3, {0, 0, 0, 3}},         // more regions than cells: the tiny ones get none
      {{40, 1, 1, 1, 57}, 4, {2, 0, 0, 0, 2}},  // each cell: the region at its middle
  };
  for (const Case& c : cases) {
    // For {40, 1, 1, 1, 57} on 4 cells each cell spans 25 units, with middles at 12.5, 37.5, 62.5
    // and 87.5: two fall in the first region and two in the last.
    const std::vector<size_t> cells = apportionCells(regionsOf(c.lengths), c.width);
    EXPECT_EQ(cells, c.cells);
    EXPECT_EQ(std::accumulate(cells.begin(), cells.end(), size_t{0}), c.width);
  }
}

}  // namespace
}  // namespace torva::chain
