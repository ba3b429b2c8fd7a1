#include "chain/compaction.h"

#include <algorithm>
#include <array>

#include "chain/chain_walk.h"

namespace torva::chain {

namespace {

// Appending keeps room for one header below areaLimit, so a component may end up to this many
// bytes beyond it.
constexpr uint32_t MAX_OVERHANG = 0x3F;

}  // namespace

bool removeComponent(image::BiosImage& image, uint32_t start, uint32_t length, uint32_t areaLimit) {
  const uint64_t limit = std::min(areaLimit, image.imageSize);
  if (start >= limit || length == 0) return true;
  const uint64_t first = uint64_t{start} + length;  // the first component that moves down

  // Find the end of the components that follow: free space, bytes that are no header, or the
  // end of the area. A component that ends at most MAX_OVERHANG bytes past the area moves whole;
  // one that runs further moves up to the end of the area and no further.
  const uint64_t reach = std::min<uint64_t>(uint64_t{areaLimit} + MAX_OVERHANG, image.imageSize);
  uint64_t end = std::min(first, limit);
  uint64_t fillEnd = limit;
  std::array<uint8_t, HEADER_VIEW_SIZE> view{};
  while (end < limit) {
    readHeaderView(image, static_cast<uint32_t>(end), view.data());
    if (isFreeSpace(view.data())) break;
    if (!isMemberHeader(view.data())) {
      // Not ours to erase: the bytes stay where they are, only the freed gap becomes 0xFF.
      fillEnd = end;
      break;
    }
    const uint64_t memberEnd =
        end + decodeMember(static_cast<uint32_t>(end), view.data()).memberLength;
    end = memberEnd <= reach ? memberEnd : limit;
  }

  // Move [first, end) down to start; erase what the move freed, up to the end of the area (or
  // up to the foreign bytes).
  const uint64_t moved = end > first ? end - first : 0;
  if (!image.moveWithin(static_cast<uint32_t>(first), start, static_cast<size_t>(moved))) {
    return false;
  }
  const uint64_t to = start + moved;
  if (to < fillEnd &&
      !image.fillAt(static_cast<uint32_t>(to), static_cast<size_t>(fillEnd - to), 0xFF)) {
    return false;
  }
  return true;
}

}  // namespace torva::chain
