#include "chain/compaction.h"

#include <algorithm>
#include <array>
#include <vector>

#include "chain/chain_walk.h"

namespace torva::chain {

namespace {

// Components are moved through a buffer of this size, so a component of any length moves whole.
constexpr uint32_t MOVE_CHUNK = 0x10000;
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

  // Move [first, end) down to start, front to back: every write lies below the next read.
  std::vector<uint8_t> buffer(MOVE_CHUNK);
  uint64_t to = start;
  for (uint64_t from = first; from < end;) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(MOVE_CHUNK, end - from));
    if (image.readAt(static_cast<uint32_t>(from), buffer.data(), n) != n) return false;
    if (!image.writeAt(static_cast<uint32_t>(to), buffer.data(), n)) return false;
    from += n;
    to += n;
  }

  // Erase what the move freed, up to the end of the area (or up to the foreign bytes).
  std::fill(buffer.begin(), buffer.end(), 0xFF);
  while (to < fillEnd) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(MOVE_CHUNK, fillEnd - to));
    if (!image.writeAt(static_cast<uint32_t>(to), buffer.data(), n)) return false;
    to += n;
  }
  return true;
}

}  // namespace torva::chain
