// The /D listing: one row per component, the space report, the boot-block VGA notice and the
// CPU microcode updates of the microcode components and of the boot block's microcode area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chain/action.h"
#include "chain/microcode_records.h"
#include "chain/space_report.h"
#include "image/chain_view.h"

namespace torva::chain {

inline constexpr size_t MICROCODE_RECORD_SIZE = MICROCODE_CLASSIC_SIZE;

// One row of the listing: the system BIOS (number 0) or a member of the chain.
struct ListingRow {
  int number = 0;
  std::string kindName;  // 16 characters, as kindName gives it
  uint32_t originalSize = 0;
  uint32_t space = 0;      // the bytes it takes in the image
  std::string storedName;  // made safe for a terminal
};

// What the listing finds, in its order, for a front end to show: the heading, the rows, the space
// report, the boot-block VGA notice and the microcode table. Its messages (damaged microcode, a
// table cut short, work files not written) go to the context's message sink in their place
// between these.
class ListingSink {
 public:
  virtual ~ListingSink() = default;
  virtual void heading(const std::string& shownImageName) = 0;
  virtual void row(const ListingRow& row) = 0;
  virtual void spaceReport(const SpaceFigures& figures) = 0;
  virtual void bootBlockVga() = 0;
  virtual void microcodeHeading() = 0;
  // A record the table shows (isListedMicrocode).
  virtual void microcodeRecord(const MicrocodeRecord& record) = 0;
  // A record's sizes ended its table; its warning has been reported, and the next record starts a
  // fresh line of the table.
  virtual void microcodeTableCut() = 0;
};

// Lists the image to `sink`. Changes nothing in the image; microcode components are decoded in
// memory. With ctx.writesWorkFiles the member of a compressed microcode component is left in
// "FILE_BUF.BIN" as the legacy line always did; when it cannot be written the listing is whole
// all the same and says so in one message at its end.
ActionOutcome listComponents(ActionContext& ctx, ListingSink& sink);

// The 16-character kind name of a type code ("LOGO BitMap     ", "VGA ROM[1]      ", ...).
std::string kindName(uint16_t typeCode, uint16_t loadOffset);

// A component as warnings name it: its kind name and its stored name, as in VGA ROM[1] "vga.rom".
std::string componentLabel(const image::BiosImage& image, const image::ChainMember& member);

}  // namespace torva::chain
