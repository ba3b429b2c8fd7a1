// Processor microcode update records, as a microcode component or the boot block's microcode
// area holds them one after the other: a 48-byte header, the update data, and an optional
// extended signature table, each record as long as its own header says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torva::chain {

inline constexpr size_t MICROCODE_HEADER_SIZE = 48;
// A record whose data-size field is 0: 2000 bytes of data after the header.
inline constexpr size_t MICROCODE_CLASSIC_SIZE = 2048;

struct MicrocodeRecord {
  size_t offset = 0;  // from the start of the bytes stepped through
  uint32_t headerVersion = 0;
  uint32_t updateRevision = 0;
  uint32_t date = 0;                // as stored: 0xMMDDYYYY
  uint32_t processorSignature = 0;  // the CPUID signature it is for
  uint32_t checksum = 0;
  uint32_t loaderRevision = 0;
  uint32_t processorFlags = 0;
  uint32_t size = 0;        // the whole record, header included
  bool checksumOk = false;  // the record's 32-bit words sum to 0
};

enum class MicrocodeEnd {
  End,            // no room for a further record: the records are all there
  Erased,         // erased flash: in the boot block's area a record that begins with 0xFF, in
                  // a component a header of 0xFF bytes only (padding)
  PastTheEnd,     // the record at endOffset claims more bytes than are left
  BelowTheHeader  // the record at endOffset claims fewer bytes than its header and data take
};

struct MicrocodeTable {
  std::vector<MicrocodeRecord> records;
  MicrocodeEnd end = MicrocodeEnd::End;
  size_t endOffset = 0;  // where the stepping stopped
  // PastTheEnd and BelowTheHeader: the sizes the record at endOffset claims.
  uint64_t claimedSize = 0;
  uint32_t claimedDataSize = 0;
};

// The record at `offset`, when its header lies in `bytes` and its sizes are possible: the size
// is the header's total-size field, or 2048 when the data-size field is 0.
std::optional<MicrocodeRecord> readMicrocodeRecord(std::span<const uint8_t> bytes, size_t offset);

enum class MicrocodeSource {
  Component,     // a microcode component: its bytes are records and nothing else
  BootBlockArea  // the boot block's area: records up to erased flash, with no length of its own
};

// Steps through the records from the start of `bytes`, each by its own size, until no further
// header fits, erased flash is met, or a record's sizes are impossible. Records with a bad checksum
// are listed too, marked as such. In the boot block's area a record that begins with 0xFF ends the
// records, and one whose sizes are impossible or whose checksum is bad is taken as a 2048-byte
// record.
MicrocodeTable microcodeRecords(std::span<const uint8_t> bytes,
                                MicrocodeSource source = MicrocodeSource::Component);

// True when the listing shows the record: its checksum is right and none of its first six header
// words is 0.
bool isListedMicrocode(const MicrocodeRecord& record);

// The warning that ends a table whose last record has impossible sizes, naming `source`; none
// when the table ended normally.
std::optional<std::string> microcodeEndWarning(const MicrocodeTable& table,
                                               const std::string& source);

}  // namespace torva::chain
