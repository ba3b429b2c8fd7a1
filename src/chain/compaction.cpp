#include "chain/compaction.h"

#include <algorithm>

namespace torva::chain {

namespace {

// Appending keeps room for one header below areaLimit, so a component may end up to this many
// bytes beyond it.
constexpr uint32_t MAX_OVERHANG = image::HEADER_ROOM - 1;

}  // namespace

bool removeComponent(image::BiosImage& image, const image::ChainView& view, size_t index) {
  if (index >= view.members.size()) return true;
  const image::ChainMember& removed = view.members[index];
  const uint64_t areaLimit = image.areaLimit;
  const uint64_t limit = std::min<uint64_t>(areaLimit, image.imageSize);
  const uint64_t start = removed.offset;
  if (start >= limit) return true;
  // A member that reaches past the area is removed up to the area's end.
  const uint64_t first = start + std::min<uint64_t>(removed.length, areaLimit - start);

  // Find the end of the components that follow: free space, bytes that are no header, or the
  // end of the area. A component that ends at most MAX_OVERHANG bytes past the area moves whole;
  // one that runs further moves up to the end of the area and no further.
  const uint64_t reach = std::min<uint64_t>(areaLimit + MAX_OVERHANG, image.imageSize);
  uint64_t end = std::min(first, limit);
  uint64_t fillEnd = limit;
  size_t next = index + 1;
  while (end < limit) {
    // The view's next member, or where the view's walk ended.
    const bool inView = next < view.members.size() && view.members[next].offset == end;
    const image::HeaderFields fields =
        inView ? view.members[next++].header : image::readFields(image, end);
    if (fields.isFreeSpace()) break;
    if (!fields.memberMark) {
      // Not ours to erase: the bytes stay where they are, only the freed gap becomes 0xFF.
      fillEnd = end;
      break;
    }
    const uint64_t memberEnd = end + fields.memberLength();
    end = memberEnd <= reach ? memberEnd : limit;
  }

  // Move [first, end) down to start; erase what the move freed.
  const uint64_t moved = end > first ? end - first : 0;
  if (!image.moveWithin(static_cast<uint32_t>(first), static_cast<uint32_t>(start),
                        static_cast<size_t>(moved))) {
    return false;
  }
  const uint64_t to = start + moved;
  return to >= fillEnd ||
         image.fillAt(static_cast<uint32_t>(to), static_cast<size_t>(fillEnd - to), 0xFF);
}

}  // namespace torva::chain
