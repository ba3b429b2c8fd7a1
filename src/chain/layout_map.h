// The layout of an image as regions that cover it from its first byte to its last without
// overlapping: the system BIOS, each component, the free space, the boot block's microcode area,
// the boot-block VGA room, the checksum page, the boot block, and the bytes between them. Where
// regions overlap, the more specific one is drawn: the checksum page over the bytes around it,
// the boot-block VGA room over the top area.
//
// And the apportioning of a bar of a fixed number of cells to those regions in proportion to
// their sizes, where every region gets at least one cell while there are cells enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace torva::chain {

enum class RegionKind {
  Other,          // bytes no other region claims (below the area, between it and the top)
  SystemBios,     // the system BIOS component and the span it takes
  Component,      // one component of the chain
  FreeSpace,      // erased flash after the chain, up to the end of the area
  MicrocodeArea,  // the boot block's uncompressed microcode records
  BootVgaRoom,    // the room for a VGA ROM in the boot block area
  ChecksumPage,   // the 4 KB page holding the checksum bytes
  BootBlock,      // the top 8 KB, which the tool never writes
};

struct LayoutRegion {
  RegionKind kind = RegionKind::Other;
  uint32_t offset = 0;
  uint32_t length = 0;
  std::optional<size_t> component;  // the component's index (listing order) for Component
  uint64_t end() const { return uint64_t{offset} + length; }
};

struct LayoutInput {
  uint32_t imageSize = 0;
  std::optional<std::pair<uint32_t, uint32_t>> systemBios;  // offset and span
  // Each component: index, offset and the bytes it takes in the chain.
  struct Component {
    size_t index;
    uint32_t offset;
    uint32_t length;
  };
  std::vector<Component> components;
  std::optional<std::pair<uint32_t, uint32_t>> freeSpace;      // from, to (exclusive)
  std::optional<std::pair<uint32_t, uint32_t>> microcodeArea;  // from, to
  std::optional<std::pair<uint32_t, uint32_t>> bootVgaRoom;    // from, to
  std::optional<uint32_t> checksumPage;
  bool hasBootBlock = true;  // the top 8 KB of an image of at least 128 KB
};

inline constexpr uint32_t CHECKSUM_PAGE_SIZE = 0x1000;
inline constexpr uint32_t BOOT_BLOCK_SIZE = 0x2000;

// The regions, in offset order, covering [0, imageSize) exactly.
std::vector<LayoutRegion> layoutRegions(const LayoutInput& input);

// The cells of a bar of `width` cells given to each region (one entry per region, in order),
// in proportion to the regions' lengths; each region gets one cell at least when there are no
// more regions than cells. When there are more, each cell goes to the region at its middle.
std::vector<size_t> apportionCells(const std::vector<LayoutRegion>& regions, size_t width);

}  // namespace torva::chain
