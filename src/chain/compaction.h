// Removing a component: later components move down, freed space becomes 0xFF.
#pragma once

#include <cstdint>

#include "image/bios_image.h"

namespace torva::chain {

// Removes the component of `length` bytes at `start`. A following component that ends at most
// 0x3F bytes past `areaLimit` (as appending allows) moves whole; nothing else is moved or written
// at or past `areaLimit`, and nothing past the end of the file. Returns false when a write failed.
bool removeComponent(image::BiosImage& image, uint32_t start, uint32_t length, uint32_t areaLimit);

}  // namespace torva::chain
