/*
 * Tests the two steps that turn executables and ACPI files into plain payloads: cutting the load
 * module out of an executable, and appending a DSDT to an ACPI table file. Both work on real files
 * in a scratch directory that is new for each test. The results are judged by the returned status
 * together with the bytes left on disk.
 */
#include "adding/exe_payload.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::adding {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::File;
using platform::OpenMode;
using testing::sampleData;
using testing::ScratchDir;

// An executable whose header is `paragraphs` 16-byte paragraphs long, followed by `module`.
Bytes executable(uint16_t paragraphs, const Bytes& module) {
  return testing::executable(module, paragraphs, 0xEE);
}

class ExePayload : public ::testing::Test {
 protected:
  // Runs extractLoadModule on `exe` with its first `headLength` bytes as the head.
  LoadModule extract(const Bytes& exe, size_t headLength = 64) {
    dir.write("a.exe", exe);
    std::optional<File> in = File::open(dir.file("a.exe"), OpenMode::Read);
    std::optional<File> out = File::open(dir.file("module.bin"), OpenMode::Create);
    EXPECT_TRUE(in && out);
    Bytes head(exe.begin(), exe.begin() + std::min(headLength, exe.size()));
    // The head is passed apart from the open file, so a test can shorten it while the file stays
    // whole.
    LoadModule result = extractLoadModule(*in, *out, head);
    // Closed before the return because the tests read module.bin back by name.
    out->close();
    return result;
  }
  ScratchDir dir;
};

TEST_F(ExePayload, LoadModuleIsEverythingAfterTheHeader) {
  // The headers are 32 and 512 bytes long. The second is longer than the 64-byte head, so the
  // module's start must come from the paragraph count and not from the head's length.
  for (uint16_t paragraphs : {2, 0x20}) {
    const Bytes module = sampleData(0x8000 * 2 + 123, paragraphs);  // several copy chunks
    EXPECT_EQ(extract(executable(paragraphs, module)), LoadModule::Extracted);
    EXPECT_EQ(dir.read("module.bin"), module) << paragraphs;
  }
  EXPECT_EQ(extract(executable(2, {})), LoadModule::Extracted);
  EXPECT_TRUE(dir.read("module.bin").empty());
}

TEST_F(ExePayload, HeaderPastTheFileOrMissingIsRefused) {
  Bytes exe = executable(2, Bytes(10, 1));
  exe[8] = 3;  // 48 bytes of header in a 42-byte file
  EXPECT_EQ(extract(exe), LoadModule::BadHeader);
  // The paragraph count is the word at offset 8, which a 5-byte file does not reach. In the next
  // check the file is sound, but a 9-byte head cuts that word in half.
  EXPECT_EQ(extract(Bytes{'M', 'Z', 0, 0, 0}), LoadModule::BadHeader);
  EXPECT_EQ(extract(executable(2, Bytes(10, 1)), 9), LoadModule::BadHeader);
}

TEST_F(ExePayload, AcpiTableGetsTheWholeDsdtAppended) {
  struct Case {
    size_t table;
    size_t dsdt;
  };
  // The large case is more than one 32 KiB buffer together.
  for (Case c : {Case{100, 50}, Case{0x6000, 0x5000}, Case{0x9000, 0x9000}}) {
    const Bytes table = sampleData(c.table, 3);
    const Bytes dsdt = sampleData(c.dsdt, 4);
    dir.write("ACPITBL.BIN", table);
    dir.write("DSDT.AML", dsdt);
    EXPECT_EQ(buildAcpiTable(dir.file("ACPITBL.BIN"), dir.file("DSDT.AML")), AcpiTable::Built);
    Bytes expected = table;
    expected.insert(expected.end(), dsdt.begin(), dsdt.end());
    EXPECT_EQ(dir.read("ACPITBL.BIN"), expected) << c.table << "+" << c.dsdt;
  }
}

TEST_F(ExePayload, AcpiTableLeftAloneWithoutTableBytesOrDsdt) {
  // With both files absent the table is the one reported, and no table file may be created on the
  // way.
  EXPECT_EQ(buildAcpiTable(dir.file("ACPITBL.BIN"), dir.file("DSDT.AML")), AcpiTable::TableMissing);
  EXPECT_FALSE(dir.exists("ACPITBL.BIN"));

  dir.write("DSDT.AML", Bytes(20, 7));
  dir.write("ACPITBL.BIN", Bytes());
  // The DSDT exists now, yet an empty table must not turn into a file holding the DSDT alone.
  EXPECT_EQ(buildAcpiTable(dir.file("ACPITBL.BIN"), dir.file("DSDT.AML")), AcpiTable::TableEmpty);
  EXPECT_TRUE(dir.read("ACPITBL.BIN").empty());

  dir.write("ACPITBL.BIN", Bytes(30, 9));
  EXPECT_EQ(buildAcpiTable(dir.file("ACPITBL.BIN"), dir.file("NONE.AML")), AcpiTable::DsdtMissing);
  EXPECT_EQ(dir.read("ACPITBL.BIN"), Bytes(30, 9));
}

}  // namespace
}  // namespace torva::adding
