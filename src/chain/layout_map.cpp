#include "chain/layout_map.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace torva::chain {
namespace {

// A region as drawn, before what is drawn later covers parts of it.
struct Span {
  RegionKind kind;
  uint64_t from;
  uint64_t to;
  std::optional<size_t> component;
};

Span span(RegionKind kind, uint64_t from, uint64_t to) { return {kind, from, to, std::nullopt}; }

}  // namespace

std::vector<LayoutRegion> layoutRegions(const LayoutInput& input) {
  std::vector<LayoutRegion> regions;
  const uint64_t size = input.imageSize;
  if (size == 0) return regions;
  // Drawn in this order, each over what came before: the more specific regions last.
  std::vector<Span> spans;
  if (input.systemBios) {
    spans.push_back(span(RegionKind::SystemBios, input.systemBios->first,
                         uint64_t{input.systemBios->first} + input.systemBios->second));
  }
  if (input.freeSpace) {
    spans.push_back(span(RegionKind::FreeSpace, input.freeSpace->first, input.freeSpace->second));
  }
  for (const LayoutInput::Component& component : input.components) {
    spans.push_back({RegionKind::Component, component.offset,
                     uint64_t{component.offset} + component.length, component.index});
  }
  if (input.hasBootBlock && size >= BOOT_BLOCK_SIZE) {
    spans.push_back(span(RegionKind::BootBlock, size - BOOT_BLOCK_SIZE, size));
  }
  if (input.microcodeArea) {
    spans.push_back(
        span(RegionKind::MicrocodeArea, input.microcodeArea->first, input.microcodeArea->second));
  }
  if (input.bootVgaRoom) {
    spans.push_back(
        span(RegionKind::BootVgaRoom, input.bootVgaRoom->first, input.bootVgaRoom->second));
  }
  if (input.checksumPage) {
    spans.push_back(span(RegionKind::ChecksumPage, *input.checksumPage,
                         uint64_t{*input.checksumPage} + CHECKSUM_PAGE_SIZE));
  }
  // A sweep over the starts and ends: between two of them the span drawn last of those that
  // cover the place is what shows (n log n, however many components the chain holds).
  std::vector<std::pair<uint64_t, int64_t>> events;  // position, span + 1 (negative: its end)
  for (size_t i = 0; i < spans.size(); ++i) {
    const uint64_t from = std::min(spans[i].from, size);
    const uint64_t to = std::min(spans[i].to, size);
    if (from >= to) continue;
    events.emplace_back(from, static_cast<int64_t>(i) + 1);
    events.emplace_back(to, -(static_cast<int64_t>(i) + 1));
  }
  std::sort(events.begin(), events.end());
  std::set<size_t> active;
  uint64_t at = 0;
  const auto emit = [&regions, &spans, &active](uint64_t from, uint64_t to) {
    if (from >= to) return;
    const Span* top = active.empty() ? nullptr : &spans[*active.rbegin()];
    const RegionKind kind = top != nullptr ? top->kind : RegionKind::Other;
    const std::optional<size_t> component = top != nullptr ? top->component : std::nullopt;
    if (!regions.empty() && regions.back().kind == kind && regions.back().component == component &&
        regions.back().end() == from) {
      regions.back().length += static_cast<uint32_t>(to - from);
      return;
    }
    regions.push_back(
        {kind, static_cast<uint32_t>(from), static_cast<uint32_t>(to - from), component});
  };
  for (size_t e = 0; e < events.size();) {
    const uint64_t position = events[e].first;
    emit(at, position);
    for (; e < events.size() && events[e].first == position; ++e) {
      const int64_t event = events[e].second;
      if (event > 0) {
        active.insert(static_cast<size_t>(event - 1));
      } else {
        active.erase(static_cast<size_t>(-event - 1));
      }
    }
    at = position;
  }
  emit(at, size);
  return regions;
}

std::vector<size_t> apportionCells(const std::vector<LayoutRegion>& regions, size_t width) {
  std::vector<size_t> cells(regions.size(), 0);
  const uint64_t total =
      std::accumulate(regions.begin(), regions.end(), uint64_t{0},
                      [](uint64_t sum, const LayoutRegion& region) { return sum + region.length; });
  if (total == 0 || width == 0) return cells;
  const bool everyOne = regions.size() <= width;
  if (!everyOne) {
    // More regions than cells: each cell shows the region at its middle.
    size_t region = 0;
    uint64_t regionEnd = regions[0].length;
    for (size_t cell = 0; cell < width; ++cell) {
      const uint64_t middle = (2 * cell + 1) * total / (2 * width);
      while (middle >= regionEnd && region + 1 < regions.size())
        regionEnd += regions[++region].length;
      ++cells[region];
    }
    return cells;
  }
  // Largest remainders: the whole cells first, then the cells left to the largest fractions.
  std::vector<uint64_t> remainder(regions.size(), 0);
  size_t given = 0;
  for (size_t i = 0; i < regions.size(); ++i) {
    const uint64_t share = uint64_t{regions[i].length} * width;
    cells[i] = static_cast<size_t>(share / total);
    remainder[i] = share % total;
    if (cells[i] == 0) {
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
