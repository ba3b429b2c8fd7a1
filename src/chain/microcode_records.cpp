/*
 * Steps through microcode update records laid end to end, reading each header for the size that
 * leads to the next one. Sizes are checked before a record is built, because the checksum reads as
 * many bytes as the size says. The two sources differ on bad data: a component's table stops and
 * keeps the claimed sizes for a warning, while the boot block's area goes on in 2048-byte steps.
 */
#include "chain/microcode_records.h"

#include <algorithm>

#include "image/little_endian.h"
#include "platform/console.h"

namespace torva::chain {
namespace {

using image::littleEndian32;

constexpr size_t DATA_SIZE_OFFSET = 28;
constexpr size_t TOTAL_SIZE_OFFSET = 32;

struct Sizes {
  uint64_t total;
  uint32_t data;
};

Sizes sizesAt(const uint8_t* header) {
  const uint32_t data = littleEndian32(header + DATA_SIZE_OFFSET);
  // With a data size of 0 the total-size field is not read at all.
  if (data == 0) return {MICROCODE_CLASSIC_SIZE, 0};
  return {littleEndian32(header + TOTAL_SIZE_OFFSET), data};
}

bool belowTheHeader(const Sizes& sizes) {
  // Added in 64 bits, so that a data size near 4 GiB cannot wrap the sum and pass as small.
  return sizes.total < MICROCODE_HEADER_SIZE + uint64_t{sizes.data};
}

MicrocodeRecord recordOf(std::span<const uint8_t> bytes, size_t offset, uint32_t size) {
  const uint8_t* at = bytes.data() + offset;
  MicrocodeRecord record;
  record.offset = offset;
  record.headerVersion = littleEndian32(at);
  record.updateRevision = littleEndian32(at + 4);
  record.date = littleEndian32(at + 8);
  record.processorSignature = littleEndian32(at + 12);
  record.checksum = littleEndian32(at + 16);
  record.loaderRevision = littleEndian32(at + 20);
  record.processorFlags = littleEndian32(at + 24);
  record.size = size;
  uint32_t sum = 0;
  // The sum wraps modulo 2^32 and includes the stored checksum word. The caller must have checked
  // that the whole size lies within the bytes.
  for (size_t i = 0; i + 4 <= size; i += 4) sum += littleEndian32(at + i);
  record.checksumOk = sum == 0;
  return record;
}

bool isErased(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

std::optional<MicrocodeRecord> readMicrocodeRecord(std::span<const uint8_t> bytes, size_t offset) {
  // The first test keeps the unsigned subtraction from wrapping.
  if (offset > bytes.size() || bytes.size() - offset < MICROCODE_HEADER_SIZE) return std::nullopt;
  const Sizes sizes = sizesAt(bytes.data() + offset);
  if (belowTheHeader(sizes) || sizes.total > bytes.size() - offset) return std::nullopt;
  return recordOf(bytes, offset, static_cast<uint32_t>(sizes.total));
}

MicrocodeTable microcodeRecords(std::span<const uint8_t> bytes, MicrocodeSource source) {
  MicrocodeTable table;
  const bool area = source == MicrocodeSource::BootBlockArea;
  size_t offset = 0;
  // Each record taken fits in what is left, so offset never passes the end, and its size is never
  // 0, so the loop advances.
  while (bytes.size() - offset >= MICROCODE_HEADER_SIZE) {
    // Erased flash ends the area at its first byte; a component may be padded with it.
    if (area ? bytes[offset] == 0xFF : isErased(bytes.subspan(offset, MICROCODE_HEADER_SIZE))) {
      table.end = MicrocodeEnd::Erased;
      break;
    }
    std::optional<MicrocodeRecord> record = readMicrocodeRecord(bytes, offset);
    if (area && (!record || !record->checksumOk)) {
      // The area has no length of its own and may hold anything: what is not a sound record
      // takes the classic 2048 bytes, as far as they go.
      if (bytes.size() - offset < MICROCODE_CLASSIC_SIZE) break;
      // This also replaces a record with possible sizes but a wrong sum, so its own size no longer
      // sets the step.
      record = recordOf(bytes, offset, MICROCODE_CLASSIC_SIZE);
    }
    // Only a component gets here, and its header fits, so the sizes are what failed: 2000 bytes of
    // data with a total of 1000 is below 2048, hence BelowTheHeader.
    if (!record) {
      const Sizes sizes = sizesAt(bytes.data() + offset);
      table.end = belowTheHeader(sizes) ? MicrocodeEnd::BelowTheHeader : MicrocodeEnd::PastTheEnd;
      table.claimedSize = sizes.total;
      table.claimedDataSize = sizes.data;
      break;
    }
    offset += record->size;
    table.records.push_back(*record);
  }
  table.endOffset = offset;
  return table;
}

// The processor flags are not tested, so a record with no platform bit set can still be listed.
bool isListedMicrocode(const MicrocodeRecord& record) {
  if (!record.checksumOk) return false;
  for (uint32_t word : {record.headerVersion, record.updateRevision, record.date,
                        record.processorSignature, record.checksum, record.loaderRevision}) {
    if (word == 0) return false;
  }
  return true;
}

std::optional<std::string> microcodeEndWarning(const MicrocodeTable& table,
                                               const std::string& source) {
  if (table.end != MicrocodeEnd::PastTheEnd && table.end != MicrocodeEnd::BelowTheHeader) {
    return std::nullopt;
  }
  const std::string claim =
      table.end == MicrocodeEnd::PastTheEnd
          ? platform::formatText("%llu bytes, past the end",
                                 static_cast<unsigned long long>(table.claimedSize))
          : platform::formatText("%llu bytes with %u of data, less than its header and data",
                                 static_cast<unsigned long long>(table.claimedSize),
                                 table.claimedDataSize);
  return platform::formatText(
      "WARNING : Microcode record at %05llXh of %s claims %s; the table "
      "ends here.",
      static_cast<unsigned long long>(table.endOffset), source.c_str(), claim.c_str());
}

}  // namespace torva::chain
