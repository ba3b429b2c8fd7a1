// The /D listing: one row per component, the space report, the boot-block VGA notice and the
// CPU microcode updates of the microcode components and of the boot block's microcode area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chain/action.h"
#include "chain/microcode_records.h"
#include "image/chain_view.h"

namespace torva::platform {
class Console;
}

namespace torva::chain {

inline constexpr size_t MICROCODE_RECORD_SIZE = MICROCODE_CLASSIC_SIZE;
inline constexpr int MICROCODE_FIRST_COLUMN = 19;

// Prints the whole listing. Changes nothing in the image; microcode components are decoded in
// memory. With ctx.writesWorkFiles the member of a compressed microcode component is left in
// "FILE_BUF.BIN" as the legacy line always did; when it cannot be written the listing is whole
// all the same and says so in one line at its end.
ActionOutcome listComponents(ActionContext& ctx);

// The 16-character kind name of a type code ("LOGO BitMap     ", "VGA ROM[1]      ", ...).
std::string kindName(uint16_t typeCode, uint16_t loadOffset);

// A component as warnings name it: its kind name and its stored name, as in VGA ROM[1] "vga.rom".
std::string componentLabel(const image::BiosImage& image, const image::ChainMember& member);

// Prints the microcode update record at `offset` of `buffer` (as long as its header says) when it
// is valid (its words sum to 0 and none of its first six header words is 0) and returns the
// column of the next entry; prints nothing and returns `column` otherwise. A record that does not
// lie wholly in `buffer` is skipped.
int printMicrocodeEntry(platform::Console& console, const std::vector<uint8_t>& buffer,
                        size_t offset, int column);

// The same for a record already read.
int printMicrocodeRecord(platform::Console& console, const MicrocodeRecord& record, int column);

}  // namespace torva::chain
