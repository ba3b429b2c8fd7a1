// Where a new component goes: the scan that replaces, moves to a free option-ROM slot or refuses.
#pragma once

#include <cstdint>
#include <variant>

#include "chain/prepared_input.h"
#include "image/run_state.h"

namespace torva::chain {

// Free space at position: the component is appended there with the final ctx.run.typeCode.
struct AppendAt {
  uint32_t position;
};
// The walk ended at position without finding free space.
struct NoRoom {
  uint32_t position;
};
// A warning was printed and the error recorded; nothing is to be written.
struct Refused {};

using Placement = std::variant<AppendAt, NoRoom, Refused>;

// Walks the chain from chainStart once for the add option in ctx.run: removes the component the
// new one replaces, moves a new VGA, PCI or ISA ROM past the slots held by other ROMs (marking
// them in ctx.run.slotMarks, which last for the run) and enforces the slot limits. The final type
// code is left in ctx.run.typeCode.
Placement placeComponent(image::RunContext& ctx, const PreparedInput& prepared);

}  // namespace torva::chain
