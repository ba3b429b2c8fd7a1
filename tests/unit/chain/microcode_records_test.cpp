/*
 * Checks the walk over a run of microcode records: where each record starts, how far the walk
 * steps and why it stops. Records come from the image builder, either sound or with their size
 * fields overwritten, and are joined into one byte run. The same walk has two sets of rules: a
 * component ends at a record with impossible sizes, while the boot block area steps over it. The
 * later tests check the fields read, the warning built from the way a table ended, and which
 * records are fit for listing.
 */
#include "chain/microcode_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/image_builder.h"

namespace torva::chain {
namespace {

using testing::MicrocodeFields;
using testing::microcodeRecord;

using Bytes = std::vector<uint8_t>;

Bytes joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

void put32(Bytes& bytes, size_t at, uint32_t value) {
  // Low byte first, the order in which microcode headers store their words.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A record with the given data and total sizes and a correct checksum.
Bytes sized(uint32_t dataSize, uint32_t totalSize, uint32_t revision = 0x11) {
  return microcodeRecord({.revision = revision, .dataSize = dataSize, .totalSize = totalSize});
}

// A record whose size fields are overwritten after the checksum was made.
Bytes claiming(uint32_t dataSize, uint32_t totalSize, size_t length = 2048) {
  Bytes record = microcodeRecord({});
  // Resized before the size fields are written, so the bytes may be shorter or longer than the
  // total they claim. The old checksum stays in place and no longer fits the new sizes.
  record.resize(length, 0);
  put32(record, 28, dataSize);
  put32(record, 32, totalSize);
  return record;
}

constexpr MicrocodeSource COMPONENT = MicrocodeSource::Component;
constexpr MicrocodeSource AREA = MicrocodeSource::BootBlockArea;

TEST(MicrocodeRecords, StepByEachRecordsOwnSize) {
  struct Case {
    const char* what;
    Bytes bytes;
    MicrocodeSource source;
    std::vector<size_t> offsets;
    std::vector<uint32_t> sizes;
    MicrocodeEnd end;
    size_t endOffset;
  } cases[] = {
      {"classic records",
       joined({sized(2000, 2048), sized(0, 0)}),
       COMPONENT,
       {0, 2048},
       {2048, 2048},
       MicrocodeEnd::End,
       4096},
      {"3072 first, then 4096 and 2048",
       joined({sized(3024, 3072), sized(4048, 4096), sized(2000, 2048)}),
       COMPONENT,
       {0, 3072, 7168},
       {3072, 4096, 2048},
       MicrocodeEnd::End,
       9216},
      {"extended signature table after the data",
       sized(2000, 3072),
       COMPONENT,
       {0},
       {3072},
       MicrocodeEnd::End,
       3072},
      {"trailing bytes too few for a header",
       joined({sized(0, 0), Bytes(47, 0)}),
       COMPONENT,
       {0},
       {2048},
       MicrocodeEnd::End,
       2048},
      {"record past the end",
       joined({sized(0, 0), claiming(4048, 4096)}),
       COMPONENT,
       {0},
       {2048},
       MicrocodeEnd::PastTheEnd,
       2048},
      {"total size below the header",
       joined({claiming(16, 16), sized(0, 0)}),
       COMPONENT,
       {},
       {},
       MicrocodeEnd::BelowTheHeader,
       0},
      {"data larger than the record",
       claiming(4000, 2048),
       COMPONENT,
       {},
       {},
       MicrocodeEnd::BelowTheHeader,
       0},
      {"a component padded with erased flash",
       joined({sized(0, 0), Bytes(1000, 0xFF)}),
       COMPONENT,
       {0},
       {2048},
       MicrocodeEnd::Erased,
       2048},
      {"erased flash ends an area",
       joined({sized(0, 0), Bytes(2048, 0xFF), sized(0, 0)}),
       AREA,
       {0},
       {2048},
       MicrocodeEnd::Erased,
       2048},
      {"an area steps by the size of its sound records",
       joined({sized(3024, 3072), sized(4048, 4096), Bytes(48, 0xFF)}),
       AREA,
       {0, 3072},
       {3072, 4096},
       MicrocodeEnd::Erased,
       7168},
      {"an area takes anything else as 2048 bytes",
       joined({claiming(16, 16), claiming(100, 0x8000), Bytes(1000, 0)}),
       AREA,
       {0, 2048},
       {2048, 2048},
       MicrocodeEnd::End,
       4096},
  };
  // The end offset is where the walk stopped: behind the last whole record, or at the one that
  // ended it. With 3072, 4096 and 2048 bytes the records start at 0, 3072 and 7168 and the walk
  // ends at 9216. A rest of 47 bytes is one short of the 48-byte header and ends the table
  // quietly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The source decides about unsound sizes. A record claiming 16 bytes stops a component at
    // offset 0, but in an area it counts as 2048 bytes and the walk goes on. In the last case two
    // such steps reach 4096, and the 1000 bytes left are too few for a third.
    const MicrocodeTable table = microcodeRecords(c.bytes, c.source);
    std::vector<size_t> offsets;
    std::vector<uint32_t> sizes;
    for (const MicrocodeRecord& r : table.records) {
      offsets.push_back(r.offset);
      sizes.push_back(r.size);
    }
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(table.end, c.end);
    EXPECT_EQ(table.endOffset, c.endOffset);
  }
}

TEST(MicrocodeRecords, FieldsAndChecksumOfEachRecord) {
  const Bytes bytes =
      joined({microcodeRecord({.revision = 0x2C, .date = 0x01152003, .signature = 0x0686}),
              microcodeRecord({.validChecksum = false, .dataSize = 3024, .totalSize = 3072})});
  const MicrocodeTable table = microcodeRecords(bytes);
  // A wrong checksum does not drop a record or end a component's table. It is only marked, and the
  // caller decides what to do with it.
  ASSERT_EQ(table.records.size(), 2u);
  const MicrocodeRecord& first = table.records[0];
  EXPECT_EQ(first.updateRevision, 0x2Cu);
  EXPECT_EQ(first.date, 0x01152003u);
  EXPECT_EQ(first.processorSignature, 0x0686u);
  // The flags are not set in the fields above; 0x01 is the value the builder fills in.
  EXPECT_EQ(first.processorFlags, 0x01u);
  EXPECT_TRUE(first.checksumOk);
  // The checksum covers the whole 3072 bytes, not the first 2048.
  EXPECT_FALSE(table.records[1].checksumOk);
  EXPECT_EQ(table.records[1].offset, 2048u);
}

TEST(MicrocodeRecords, WarningNamesTheRecordAndItsSizes) {
  const Bytes bytes = joined({sized(0, 0), claiming(4048, 4096)});
  // The second record starts at 2048, printed as 00800h, and claims 4096 bytes where only 2048
  // follow. No source is passed, and the component rules apply: an area would have stepped over
  // the record and given no such end.
  EXPECT_EQ(microcodeEndWarning(microcodeRecords(bytes), "cpucode.bin"),
            "WARNING : Microcode record at 00800h of cpucode.bin claims 4096 bytes, past the "
            "end; the table ends here.");
  // Here the header and data need 48 + 4000 = 4048 bytes, more than the 2048 claimed. This is
  // reported in other words than a record that runs past the end.
  EXPECT_EQ(microcodeEndWarning(microcodeRecords(claiming(4000, 2048)), "cpu.bin"),
            "WARNING : Microcode record at 00000h of cpu.bin claims 2048 bytes with 4000 of "
            "data, less than its header and data; the table ends here.");
  EXPECT_EQ(microcodeEndWarning(microcodeRecords(sized(0, 0)), "cpu.bin"), std::nullopt);
}

TEST(MicrocodeRecords, ListedOnlyWithARightSumAndNoZeroHeaderWord) {
  const auto listed = [](const MicrocodeFields& fields) {
    // The result is dereferenced without a test, so the fields passed in must always make a record
    // that can be read whole.
    return isListedMicrocode(*readMicrocodeRecord(microcodeRecord(fields), 0));
  };
  EXPECT_TRUE(listed({}));
  EXPECT_FALSE(listed({.validChecksum = false}));
  // The checksum is made for the fields given, so these two fail because of the zero word itself
  // and not because of a wrong sum.
  EXPECT_FALSE(listed({.date = 0}));
  EXPECT_FALSE(listed({.loaderRevision = 0}));
  // The processor flags may be 0.
  EXPECT_TRUE(listed({.flags = 0}));
}

}  // namespace
}  // namespace torva::chain
