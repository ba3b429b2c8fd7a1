/*
 * Prints a component listing on the console as it is reported: the heading, the rows, the space
 * figures and the microcode table. Rows place their columns with moveToColumn instead of padded
 * formats. The microcode table is the one part with state: microcodeHeading resets column_ and
 * each record hands on the column for the next, so the heading must come before the records.
 */
#include "driver/legacy_listing.h"

#include <optional>

#include "platform/console.h"

namespace torva::driver {
namespace {

constexpr int SIZE_COLUMN = 40;
constexpr int NAME_COLUMN = 56;
constexpr int LAST_ENTRY_COLUMN = 62;

}  // namespace

void LegacyListing::heading(const std::string& shownImageName) {
  console_.printf("\n              ******** %12s BIOS component ********\n\n",
                  shownImageName.c_str());
  console_.print(" No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n");
  console_.print(std::string(platform::CONSOLE_COLUMNS, '='));
}

void LegacyListing::row(const chain::ListingRow& row) {
  const uint32_t original = row.originalSize;
  const uint32_t space = row.space;
  console_.printf(" %2d. ", row.number);
  console_.print(row.kindName);
  // The size is split into the digits above the low 16 bits and the four below: 107188 bytes
  // prints as 1A2B4h(104.68K).
  console_.printf("  %01X%04Xh(%.2fK)", original >> 16, original & 0xFFFF, original / 1024.0);
  console_.moveToColumn(SIZE_COLUMN);
  console_.printf("%01X%04Xh(%.2fK)", space >> 16, space & 0xFFFF, space / 1024.0);
  console_.moveToColumn(NAME_COLUMN);
  console_.print(row.storedName);
  console_.print("\n");
}

void LegacyListing::spaceReport(const chain::SpaceFigures& figures) {
  const uint32_t space = figures.space;
  const uint32_t total = figures.used;
  const int32_t remain = figures.remaining;
  // The hex digits need the unsigned bits, as the remaining space can be negative: -256 prints as
  // FFFFFF00h(-0.25K).
  const auto remainBits = static_cast<uint32_t>(remain);
  console_.print("\n  Total compress code space  = ");
  console_.printf("%1X%04Xh", space >> 16, space & 0xFFFF);
  console_.printf("(%.2fK)\n", space / 1024.0);
  console_.printf("  Total compressed code size = %1X%04Xh", total >> 16, total & 0xFFFF);
  console_.printf("(%.2fK)\n", total / 1024.0);
  console_.print("  Remain compress code space = ");
  console_.printf("%1X%04Xh", remainBits >> 16, remainBits & 0xFFFF);
  console_.printf("(%.2fK)\n", remain / 1024.0);
}

void LegacyListing::bootBlockVga() {
  console_.print("\n ****** On Board VGA ROM In BootBlock ******\n");
}

void LegacyListing::microcodeHeading() {
  console_.print("\n                      ** Micro Code Information **\n");
  console_.print(
      "Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID\n");
  console_.print(
      "------------------+--------------------+--------------------+-------------------");
  column_ = MICROCODE_FIRST_COLUMN;
}

void LegacyListing::microcodeRecord(const chain::MicrocodeRecord& record) {
  column_ = printMicrocodeRecord(console_, record, column_);
}

int printMicrocodeEntry(platform::Console& console, const std::vector<uint8_t>& buffer,
                        size_t offset, int column) {
  const std::optional<chain::MicrocodeRecord> record = chain::readMicrocodeRecord(buffer, offset);
  // A record that can't be read leaves the column alone, so the next one takes its place in the
  // table.
  return record ? printMicrocodeRecord(console, *record, column) : column;
}

int printMicrocodeRecord(platform::Console& console, const chain::MicrocodeRecord& record,
                         int column) {
  if (!chain::isListedMicrocode(record)) return column;
  // The low byte is compared whole, so a record with several flags set, such as 06h, takes the
  // default text.
  switch (record.processorFlags & 0xFF) {
    case 0x02:
    case 0x08:
      console.print("MOBILE");
      break;
    case 0x04:
      console.print("SLOT2 ");
      break;
    case 0x10:
      console.print("PPGA  ");
      break;
    default:
      console.print("SLOT1 ");
      break;
  }
  console.printf(" %02X   %04X", record.updateRevision & 0xFF, record.processorSignature & 0xFFFF);
  console.moveToColumn(column);
  // Entries end at columns 19, 40, 61 and 82. The first three do not exceed the limit of 62 and
  // get a separator; the fourth ends the line, and the next entry starts again at 19.
  if (column > LAST_ENTRY_COLUMN) {
    console.print("\n");
    return MICROCODE_FIRST_COLUMN;
  }
  console.print("|  ");
  return column + 21;
}

}  // namespace torva::driver
