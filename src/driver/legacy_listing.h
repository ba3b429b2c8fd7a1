// The /D listing as the legacy line prints it: the rows in their columns, the space report, the
// boot-block VGA notice and the microcode table four records to a line, on the console model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chain/listing.h"
#include "chain/microcode_records.h"

namespace torva::platform {
class Console;
}

namespace torva::driver {

inline constexpr int MICROCODE_FIRST_COLUMN = 19;

class LegacyListing final : public chain::ListingSink {
 public:
  explicit LegacyListing(platform::Console& console) : console_(console) {}
  void heading(const std::string& shownImageName) override;
  void row(const chain::ListingRow& row) override;
  void spaceReport(const chain::SpaceFigures& figures) override;
  void bootBlockVga() override;
  void microcodeHeading() override;
  void microcodeRecord(const chain::MicrocodeRecord& record) override;
  void microcodeTableCut() override { column_ = MICROCODE_FIRST_COLUMN; }

 private:
  platform::Console& console_;
  int column_ = MICROCODE_FIRST_COLUMN;  // where the next microcode entry ends
};

// Prints the microcode update record at `offset` of `buffer` (as long as its header says) when the
// table shows it (its words sum to 0 and none of its first six header words is 0) and returns the
// column of the next entry; prints nothing and returns `column` otherwise. A record that does not
// lie wholly in `buffer` is skipped.
int printMicrocodeEntry(platform::Console& console, const std::vector<uint8_t>& buffer,
                        size_t offset, int column);

// The same for a record already read.
int printMicrocodeRecord(platform::Console& console, const chain::MicrocodeRecord& record,
                         int column);

}  // namespace torva::driver
