#include "chain/layout_map.h"

#include <algorithm>
#include <numeric>

namespace torva::chain {
namespace {

// Draws `region` over `regions` (sorted, covering the image): what it covers is replaced.
void paint(std::vector<LayoutRegion>& regions, LayoutRegion region, uint32_t imageSize) {
  if (region.offset >= imageSize || region.length == 0) return;
  region.length =
      static_cast<uint32_t>(std::min<uint64_t>(region.end(), imageSize) - region.offset);
  std::vector<LayoutRegion> painted;
  for (const LayoutRegion& old : regions) {
    if (old.end() <= region.offset || old.offset >= region.end()) {
      painted.push_back(old);
      continue;
    }
    if (old.offset < region.offset) {
      LayoutRegion before = old;
      before.length = region.offset - old.offset;
      painted.push_back(before);
    }
    if (old.end() > region.end()) {
      LayoutRegion after = old;
      after.offset = static_cast<uint32_t>(region.end());
      after.length = static_cast<uint32_t>(old.end() - region.end());
      painted.push_back(after);
    }
  }
  painted.push_back(region);
  std::sort(painted.begin(), painted.end(),
            [](const LayoutRegion& a, const LayoutRegion& b) { return a.offset < b.offset; });
  regions = std::move(painted);
}

LayoutRegion span(RegionKind kind, uint32_t from, uint32_t to) {
  return {kind, from, to > from ? to - from : 0, std::nullopt};
}

}  // namespace

std::vector<LayoutRegion> layoutRegions(const LayoutInput& input) {
  std::vector<LayoutRegion> regions;
  if (input.imageSize == 0) return regions;
  regions.push_back({RegionKind::Other, 0, input.imageSize, std::nullopt});
  const uint32_t size = input.imageSize;
  if (input.systemBios) {
    paint(regions,
          {RegionKind::SystemBios, input.systemBios->first, input.systemBios->second, std::nullopt},
          size);
  }
  if (input.freeSpace) {
    paint(regions, span(RegionKind::FreeSpace, input.freeSpace->first, input.freeSpace->second),
          size);
  }
  for (const LayoutInput::Component& component : input.components) {
    paint(regions, {RegionKind::Component, component.offset, component.length, component.index},
          size);
  }
  if (input.hasBootBlock && size >= BOOT_BLOCK_SIZE) {
    paint(regions, span(RegionKind::BootBlock, size - BOOT_BLOCK_SIZE, size), size);
  }
  if (input.microcodeArea) {
    paint(regions,
          span(RegionKind::MicrocodeArea, input.microcodeArea->first, input.microcodeArea->second),
          size);
  }
  if (input.bootVgaRoom) {
    paint(regions,
          span(RegionKind::BootVgaRoom, input.bootVgaRoom->first, input.bootVgaRoom->second), size);
  }
  if (input.checksumPage) {
    paint(regions,
          {RegionKind::ChecksumPage, *input.checksumPage, CHECKSUM_PAGE_SIZE, std::nullopt}, size);
  }
  // Neighbours of the same kind (Other split by nothing) become one.
  std::vector<LayoutRegion> merged;
  for (const LayoutRegion& region : regions) {
    if (!merged.empty() && region.kind != RegionKind::Component &&
        merged.back().kind == region.kind && merged.back().end() == region.offset) {
      merged.back().length += region.length;
      continue;
    }
    merged.push_back(region);
  }
  return merged;
}

std::vector<size_t> apportionCells(const std::vector<LayoutRegion>& regions, size_t width) {
  std::vector<size_t> cells(regions.size(), 0);
  const uint64_t total =
      std::accumulate(regions.begin(), regions.end(), uint64_t{0},
                      [](uint64_t sum, const LayoutRegion& region) { return sum + region.length; });
  if (total == 0 || width == 0) return cells;
  const bool everyOne = regions.size() <= width;
  // Largest remainders: the whole cells first, then the cells left to the largest fractions.
  std::vector<uint64_t> remainder(regions.size(), 0);
  size_t given = 0;
  for (size_t i = 0; i < regions.size(); ++i) {
    const uint64_t share = uint64_t{regions[i].length} * width;
    cells[i] = static_cast<size_t>(share / total);
    remainder[i] = share % total;
    if (everyOne && cells[i] == 0) {
      cells[i] = 1;
      remainder[i] = 0;
    }
    given += cells[i];
  }
  std::vector<size_t> order(regions.size());
  std::iota(order.begin(), order.end(), size_t{0});
  while (given < width) {
    const size_t best = *std::max_element(order.begin(), order.end(), [&](size_t a, size_t b) {
      return remainder[a] < remainder[b] || (remainder[a] == remainder[b] && a > b);
    });
    ++cells[best];
    remainder[best] = 0;
    ++given;
  }
  // The minimum of one cell may have given out too many: take them back from the largest.
  while (given > width) {
    const size_t largest = *std::max_element(order.begin(), order.end(), [&](size_t a, size_t b) {
      return cells[a] < cells[b] || (cells[a] == cells[b] && a > b);
    });
    --cells[largest];
    --given;
  }
  return cells;
}

}  // namespace torva::chain
