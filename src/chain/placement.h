// Where a new component goes: the scan that replaces, moves to a free option-ROM slot or refuses.
#pragma once

#include <cstdint>
#include <variant>

#include "chain/action.h"
#include "chain/prepared_input.h"

namespace torva::chain {

// Free space at position: the component is appended there with the final type code.
struct AppendAt {
  uint32_t position;
  uint16_t typeCode;
};
// The walk ended at position without finding free space.
struct NoRoom {
  uint32_t position;
};
// A warning was printed; nothing is to be written and the option failed.
struct Refused {};

using Placement = std::variant<AppendAt, NoRoom, Refused>;

// Walks the chain from chainStart once for the add `request`: removes the component the new one
// replaces, moves a new VGA, PCI or ISA ROM past the slots held by other ROMs (marking them in
// ctx.slotMarks, which last for the run) and enforces the slot limits.
Placement placeComponent(ActionContext& ctx, const OptionRequest& request,
                         const PreparedInput& prepared);

}  // namespace torva::chain
