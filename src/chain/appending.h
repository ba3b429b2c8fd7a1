// Writing a new component into the free space that placement found.
#pragma once

#include <cstdint>

#include "chain/action.h"
#include "chain/placement.h"
#include "chain/prepared_input.h"

namespace torva::chain {

// Writes the component of `prepared` at `at.position`: a member (compressed or supplied), whose
// header is written once more with the final type code (and for /isa the ISA segment) when it is
// an option ROM, or for /ros the ROM file behind a stored header built here. Prints the warning
// and writes nothing when it does not fit or the input is malformed (outcome Failed).
ActionOutcome appendComponent(ActionContext& ctx, const OptionRequest& request, const AppendAt& at,
                              PreparedInput& prepared);

// The bytes the component of `prepared` would take at `position` (for /ros the padded header and
// the ROM file; otherwise the member as the fit test measures it); 0 when the input cannot be
// read. Used for the shortfall shown when the chain has no free space.
uint64_t componentLength(const OptionRequest& request, uint32_t position, PreparedInput& prepared);

// Reports that a component of `length` bytes at `position` has no room; the amount over is how
// far its end lies beyond what the area allows (0 when it does not).
void reportNoRoom(ActionContext& ctx, uint32_t position, uint64_t length);

// Reports that the component shown as `shownName` went into the image.
void reportCombined(ActionContext& ctx, const std::string& shownName);

}  // namespace torva::chain
