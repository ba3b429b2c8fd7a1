// Copying a VGA ROM, uncompressed, into the room the image reserves for it in the boot block.
#pragma once

#include "chain/prepared_input.h"
#include "image/run_state.h"

namespace torva::adding {

// Fills the boot-block VGA room with the ROM of `prepared` (romSize bytes, 0xFF past the end of
// the file) and 0xFF after it. An image without the room is left alone silently; a ROM larger
// than the room is refused with a warning and an error recorded.
void addBootBlockVga(image::RunContext& ctx, chain::PreparedInput& prepared);

}  // namespace torva::adding
