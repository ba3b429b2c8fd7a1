/*
 * Prints a run of microcode records one by one and checks the text and the column after each. The
 * caller carries the column: printMicrocodeEntry takes the current one and returns the next,
 * unchanged for a record it skips.
 */
#include "driver/legacy_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "support/image_builder.h"

namespace torva::driver {
namespace {

using testing::MicrocodeFields;

TEST(LegacyListing, MicrocodeEntriesFillFourColumnsAndSkipBadRecords) {
  std::vector<uint8_t> buffer;
  auto add = [&](const MicrocodeFields& f) {
    std::vector<uint8_t> r = testing::microcodeRecord(f);
    buffer.insert(buffer.end(), r.begin(), r.end());
  };
  add({.revision = 0x2C, .signature = 0x10686, .flags = 0x01});
  add({.flags = 0x02, .validChecksum = false});  // skipped: bad sum
  add({.revision = 0x0A, .signature = 0x0665, .flags = 0x08});
  add({.date = 0, .flags = 0x04});  // skipped: no date
  add({.revision = 0x105, .signature = 0x0673, .flags = 0x04});
  add({.revision = 0x07, .signature = 0x0681, .flags = 0x10});
  add({.revision = 0x33, .signature = 0x068A, .flags = 0x20});
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  int column = MICROCODE_FIRST_COLUMN;
  std::vector<int> columns;
  for (size_t offset = 0; offset < buffer.size(); offset += chain::MICROCODE_RECORD_SIZE) {
    column = printMicrocodeEntry(console, buffer, offset, column);
    columns.push_back(column);
  }
  // Each printed entry is 21 characters wide, so the column goes 40, 61, 82; the fourth entry ends
  // the line and brings it back to 19. The two repeated values are the skipped records.
  EXPECT_EQ(columns, (std::vector<int>{40, 40, 61, 61, 82, 19, 40}));
  // Only the low digits are shown: revision 0x105 prints as 05 and signature 0x10686 as 0686.
  EXPECT_EQ(out.text(),
            "SLOT1  2C   0686  |  MOBILE 0A   0665  |  SLOT2  05   0673  |  PPGA   07   0681\n"
            "SLOT1  33   068A  |  ");
  // A record that does not lie wholly in the buffer is not looked at.
  EXPECT_EQ(printMicrocodeEntry(console, buffer, buffer.size() - 100, 19), 19);
}

}  // namespace
}  // namespace torva::driver
