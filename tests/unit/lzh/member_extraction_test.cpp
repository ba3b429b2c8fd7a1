/*
 * Checks extraction of an archive's first member by the data it leaves, the text it prints and the
 * fatal message it ends with. The earlier tests work on archives built in memory, some of them
 * altered or cut short; the last two use files in a scratch directory, where opening, writing and
 * closing can fail too. An unknown method or a wrong data CRC is not fatal, while a bad header
 * sum, missing data or a bad table is.
 */
#include "lzh/member_extraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lzh/codec_context.h"
#include "member_fixture.h"

namespace torva::lzh {
namespace {

using fixture::BitPacker;
using fixture::Bytes;
using fixture::extract;
using fixture::memberArchive;

// "ABABAB..." as an -lh5- stream: a literal 'A', a literal 'B', then one copy of length-2
// bytes from distance value 1.
Bytes alternatingStream(unsigned length) {
  // The block holds three symbols: two literals and one copy. A copy covers 3 to 256 bytes, so
  // length must be 5 to 258.
  fixture::Block block = fixture::fullBlock(3);
  BitPacker out;
  block.writeHeader(out);
  block.putSymbol(out, 'A');
  block.putSymbol(out, 'B');
  // For length 200 this copies 198 bytes, written as symbol 198 + 253 = 451. Distance value 0
  // means the byte just before, so value 1 reaches two bytes back and repeats the pair "AB".
  block.putCopy(out, length - 2, 1);
  return out.bytes();
}

TEST(MemberExtraction, AcceptedMethodsDecodeToTheirData) {
  Bytes stored = fixture::sampleData(20000, 5);  // three pieces: 8192, 8192, 3616
  Bytes abab;
  for (int i = 0; i < 200; ++i) abab.push_back(i % 2 ? 'B' : 'A');
  struct Case {
    const char* method;
    Bytes data;
    Bytes expected;
  };
  // The last case has neither packed data nor output, so it must succeed without a block header to
  // read.
  const std::vector<Case> cases = {
      {"-lh0-", stored, stored},
      {"-lh5-", alternatingStream(200), abab},
      {"-lh4-", alternatingStream(200), abab},
      {"-lh5-", {}, {}},
  };
  for (const Case& c : cases) {
    auto result = extract(memberArchive(c.method, c.data, static_cast<uint32_t>(c.expected.size()),
                                        fixture::referenceCrc(c.expected)));
    EXPECT_EQ(result.fatal, "") << c.method;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.output, c.expected) << c.method;
  }
}

TEST(MemberExtraction, UnknownMethodsLeaveAnEmptyOutput) {
  struct Case {
    const char* method;
    const char* message;
  };
  // The number is the decimal character code of the method's fourth character: '6' prints as 54.
  // Methods match by case, so "-LH5-" is unknown although its digit is 5.
  const std::vector<Case> cases = {
      {"-lh6-", "Unknown method: 54\n"},
      {"-lz5-", "Unknown method: 53\n"},
      {"-lh1-", "Unknown method: 49\n"},
      {"-LH5-", "Unknown method: 53\n"},
  };
  for (const Case& c : cases) {
    auto result = extract(memberArchive(c.method, Bytes(10, 'x'), 10));
    EXPECT_EQ(result.fatal, "");
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.output.empty());
  }
}

TEST(MemberExtraction, WrongDataCrcIsNotReported) {
  Bytes data = fixture::sampleData(100, 1);
  // XOR with a nonzero value always changes the CRC, so the field is sure to be wrong.
  auto result = extract(memberArchive("-lh0-", data, 100, fixture::referenceCrc(data) ^ 0x1234));
  EXPECT_EQ(result.fatal, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.output, data);
}

TEST(MemberExtraction, FatalConditions) {
  Bytes good = memberArchive("-lh0-", Bytes(10, 'x'), 10);
  Bytes sumError = good;
  // Byte 5 is the method's digit, so this turns "-lh0-" into "-lh1-". The expected sum error shows
  // that the sum is checked before the method.
  sumError[5] ^= 1;
  Bytes shortStored = memberArchive("-lh0-", Bytes(10, 'x'), 30);
  shortStored.pop_back();  // no end byte either: the data simply runs out
  // The first two bytes are the block size, 1. The top five bits of 0xA0 are 10100, which is 20,
  // one more than the 19 symbols of the code-length code.
  Bytes badTable = memberArchive("-lh5-", {0x00, 0x01, 0xA0, 0x00, 0x00}, 10);  // count 20
  struct Case {
    const char* what;
    Bytes archive;
    std::string fatal;
  };
  const std::vector<Case> cases = {
      {"header byte changed", sumError, "Header sum error"},
      {"stored data short", shortStored, "Can't read"},
      {"header cut short", Bytes(good.begin(), good.begin() + 12), "Can't read"},
      {"empty archive", {}, "Can't read"},
      {"damaged table", badTable, "Bad table"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract(c.archive).fatal, c.fatal) << c.what;
  }
}

TEST(MemberExtraction, ArchiveWithoutMemberGivesAnEmptyOutput) {
  // A lone 0 stands where a header size would be and marks the end of the archive; an archive with
  // no bytes at all is a read error instead.
  auto result = extract({0x00});
  EXPECT_EQ(result.fatal, "");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.output.empty());
}

TEST(MemberExtraction, MissingArchiveOrUnwritableOutputIsFatal) {
  testing::ScratchDir dir;
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  auto codec = std::make_unique<CodecContext>();
  EXPECT_EQ(fixture::fatalOf([&] {
              extractFirstMember(*codec, console, dir.file("none.rom"), dir.file("original.tmp"));
            }),
            "Can't read");

  // This archive is good, so the failures that follow come from the output path.
  dir.write("bios.rom", memberArchive("-lh0-", Bytes(100, 'x'), 100));
  EXPECT_EQ(fixture::fatalOf([&] {
              extractFirstMember(*codec, console, dir.file("bios.rom"), dir.file("no/such/dir"));
            }),
            "Unable to write");
  // A full disk: the buffered data fails when the output is closed.
  if (platform::fileExists("/dev/full")) {
    EXPECT_EQ(fixture::fatalOf(
                  [&] { extractFirstMember(*codec, console, dir.file("bios.rom"), "/dev/full"); }),
              "Unable to write");
  }
  // The archive is closed again on every way out, so the caller can remove it at once.
  EXPECT_FALSE(codec->archive.isOpen());
  EXPECT_FALSE(codec->output.isOpen());
}

TEST(MemberExtraction, WritesOriginalTmpInTheCurrentDirectory) {
  testing::ScratchDir dir;
  dir.write("FILE_BUF.BIN", memberArchive("-lh0-", Bytes{'h', 'i'}, 2));
  std::string previous = std::filesystem::current_path().string();
  // The call below names no output path, so original.tmp goes to the current directory, which the
  // whole process shares.
  std::filesystem::current_path(dir.path());
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  auto codec = std::make_unique<CodecContext>();
  extractFirstMember(*codec, console, "FILE_BUF.BIN");
  // Restored before the scratch directory goes away and before other tests use relative paths.
  std::filesystem::current_path(previous);
  EXPECT_EQ(dir.read("original.tmp"), (Bytes{'h', 'i'}));
}

}  // namespace
}  // namespace torva::lzh
