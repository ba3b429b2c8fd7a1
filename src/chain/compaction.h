// Removing a component: later components move down, freed space becomes 0xFF.
#pragma once

#include <cstddef>

#include "image/bios_image.h"
#include "image/chain_view.h"

namespace torva::chain {

// Removes member `index` of `view` (a view of the image as it is now) from the image. The
// components that follow it in the area move down by its length, and the freed space up to
// areaLimit becomes 0xFF. A member that reaches past areaLimit is removed up to areaLimit; a
// following component that ends at most HEADER_ROOM - 1 bytes past areaLimit (as appending
// allows) moves whole; bytes after the chain that are no component stay where they are; nothing
// is written at or past areaLimit, nor past the end of the image. A member that starts at or past
// areaLimit is left alone. False when a write was refused.
bool removeComponent(image::BiosImage& image, const image::ChainView& view, size_t index);

}  // namespace torva::chain
