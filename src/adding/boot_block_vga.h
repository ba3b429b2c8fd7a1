// Copying a VGA ROM, uncompressed, into the room the image reserves for it in the boot block.
#pragma once

#include "chain/action.h"
#include "chain/prepared_input.h"

namespace torva::adding {

// Fills the boot-block VGA room with the ROM of `prepared` (romSize bytes, 0xFF past the end of
// the file) and 0xFF after it. An image without the room is left alone silently; a ROM larger
// than the room is refused with a warning (outcome Failed).
chain::ActionOutcome addBootBlockVga(chain::ActionContext& ctx, const chain::OptionRequest& request,
                                     chain::PreparedInput& prepared);

}  // namespace torva::adding
