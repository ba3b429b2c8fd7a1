/*
 * Checks writing a one-member archive file and extracting the first member of one. Writer and
 * extractFile run one call in a scratch directory and collect the files, both console streams and
 * the message of a CodecFatal, so that the tests can compare them side by side. Archives are taken
 * apart byte by byte, decoded again and, where the lhasa program is present, tested with it.
 * Failure cases also check what remains on disk: an earlier archive stays, and no temporary file
 * is left. The last test decodes the same bytes from memory and from a file and expects equal
 * results.
 */
#include "image/member_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "lzh/codec_context.h"
#include "lzh/codec_fatal.h"
#include "lzh/member_encoder.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"
#include "support/test_material.h"
#include "support/tool_runner.h"
#include "unit/lzh/member_fixture.h"
#include "unit/lzh/writer_corpus.h"

namespace torva::image {
namespace {

namespace fixture = lzh::fixture;
namespace corpus = lzh::corpus;
using fixture::Bytes;
using lzh::CodecContext;
using lzh::CodecFatal;
using testing::ScratchDir;

// One call of the writer in a scratch directory, with what it printed.
struct Written {
  bool result = false;
  // The writer takes the file name by reference and may change it; a missing input empties it.
  std::string fileNameAfter;
  Bytes archive;  // empty when no archive was written
  std::string out;
  std::string err;
  // Message of the CodecFatal that ended the call, or empty when the call returned.
  std::string fatal;
};

// Keeps one codec context for its lifetime, so two writes through the same Writer share its state,
// while a new Writer starts fresh. The test of reused state depends on this.
class Writer {
 public:
  // Creates the input file and then archives it under its full path. A null storedName makes that
  // path the name in the header.
  Written write(const ScratchDir& dir, const Bytes& input, const std::string* storedName = nullptr,
                const std::string& loadAddressText = "7000:0",
                const std::string& inputName = "in.bin",
                const std::string& archiveName = "bios.rom") {
    dir.write(inputName, input);
    return writeFile(dir, dir.file(inputName), storedName, loadAddressText, archiveName);
  }

  // Archives a file that the caller has already made, or left out on purpose. The name is taken by
  // value because the writer may change it, and the changed copy is returned in fileNameAfter.
  Written writeFile(const ScratchDir& dir, std::string fileName, const std::string* storedName,
                    const std::string& loadAddressText,
                    const std::string& archiveName = "bios.rom") {
    platform::StringStream out;
    platform::StringStream err;
    platform::Console console(out, err, false);
    Written written;
    try {
      written.result = writeMemberArchive(*codec, console, fileName, true, storedName,
                                          loadAddressText, dir.file(archiveName));
    } catch (const CodecFatal& fatal) {
      written.fatal = fatal.what();
    }
    written.fileNameAfter = fileName;
    // Read back just when it is a regular file: one test puts a directory under this name, and
    // another leaves no archive at all.
    const auto info = platform::fileInfo(dir.file(archiveName));
    if (info && info->regular) written.archive = dir.read(archiveName);
    written.out = out.text();
    written.err = err.text();
    return written;
  }

  std::unique_ptr<CodecContext> codec = std::make_unique<CodecContext>();
};

// Reads a little-endian number of the given width, starting from its highest byte. For the bytes
// 0x34, 0x12 and width 2, value goes from 0x12 to 0x1234. A position outside the archive throws
// through at() instead of reading past the end.
uint32_t le(const Bytes& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width; i-- > 0;) value = (value << 8) | bytes.at(at + i);
  return value;
}

// The method text is the five characters at bytes 2 to 6, so the archive must have at least 7
// bytes.
std::string methodOf(const Bytes& archive) {
  return std::string(archive.begin() + 2, archive.begin() + 7);
}

// Checks the layout of a one-member archive as written and returns its data.
Bytes checkArchive(const Bytes& archive, const Bytes& input, const std::string& name) {
  // The smallest archive has a 25-byte header plus the name, the two bytes before the counted part
  // and one end byte, hence 28 plus the name.
  EXPECT_GE(archive.size(), 28u + name.size());
  // EXPECT does not leave the function, and ASSERT cannot be used where a value is returned, so a
  // short archive has to be turned away before the indexed reads below.
  if (archive.size() < 28 + name.size()) return {};
  const size_t h = archive[0];
  EXPECT_EQ(h, 25 + name.size());
  uint8_t sum = 0;
  // The header sum leaves out the length byte and the sum byte itself, and is kept modulo 256.
  for (size_t i = 2; i < h + 2; ++i) sum = static_cast<uint8_t>(sum + archive[i]);
  EXPECT_EQ(archive[1], sum);
  const uint32_t packed = le(archive, 7, 4);
  EXPECT_EQ(le(archive, 11, 4), input.size());
  EXPECT_EQ(archive[19], 0x20);
  EXPECT_EQ(archive[20], 0x01);
  EXPECT_EQ(archive[21], name.size());
  EXPECT_EQ(std::string(archive.begin() + 22, archive.begin() + 22 + name.size()), name);
  // The name starts at 22 and h is 25 plus its length, so h - 3 is the first byte after the name.
  // The CRC takes two bytes there, then come the 0x20 and a zero word, and the data starts at h +
  // 2.
  EXPECT_EQ(le(archive, h - 3, 2), fixture::referenceCrc(input));
  EXPECT_EQ(archive[h - 1], 0x20);
  EXPECT_EQ(le(archive, h, 2), 0u);
  // The member, then exactly one end byte.
  EXPECT_EQ(archive.size(), h + 2 + packed + 1);
  EXPECT_EQ(archive.back(), 0);
  if (methodOf(archive) == "-lh0-") {
    EXPECT_EQ(packed, input.size());
  } else {
    // Packed data may not be larger than the input; an input that would grow is expected as
    // "-lh0-".
    EXPECT_EQ(methodOf(archive), "-lh5-");
    EXPECT_LE(packed, input.size());
  }
  return Bytes(archive.begin() + h + 2, archive.begin() + h + 2 + packed);
}

// Lets an independent program test the archive. Without lhasa the check is skipped silently,
// unless the test material is required, when its absence counts as a failure.
void expectPeerAccepts(const Bytes& archive) {
  if (!testing::haveProgram("lhasa")) {
    if (testing::materialRequired()) ADD_FAILURE() << "lhasa is missing";
    return;
  }
  ScratchDir dir;
  dir.write("member.lzh", archive);
  const testing::ToolRun run = testing::runShell(dir, "lhasa t member.lzh");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// One input with the method it should be stored under. The name becomes part of the test's name,
// so it has to be unique within its suite and made of letters, digits and underscores.
struct Input {
  const char* name;
  Bytes bytes;
  const char* method;
};

class RoundTrips : public ::testing::TestWithParam<Input> {};

TEST_P(RoundTrips, DecodeToTheInputAndPassThePeerCheck) {
  const Input& input = GetParam();
  ScratchDir dir;
  Writer writer;
  // No stored name is given, so the header is expected to hold the full path of in.bin.
  const Written written = writer.write(dir, input.bytes);
  ASSERT_EQ(written.fatal, "");
  ASSERT_TRUE(written.result);
  checkArchive(written.archive, input.bytes, dir.file("in.bin"));
  EXPECT_EQ(methodOf(written.archive), input.method);
  const fixture::Extraction extraction = fixture::extract(written.archive);
  EXPECT_EQ(extraction.fatal, "");
  EXPECT_TRUE(extraction.result.crcMatches());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both buffers, which can hold 256
  // KiB; the decoded size is printed instead.
  EXPECT_TRUE(extraction.output == input.bytes)
      << "decoded " << extraction.output.size() << " bytes";
  expectPeerAccepts(written.archive);
  // The writer's only files are the archive and the input: no temporary file is left.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bios.rom", "in.bin"}));
}

// Empty, one-byte and random inputs do not shrink and are expected as stored. The three text sizes
// lie just below, at and just above 8192 bytes, and the short repeat is "abc" six times.
INSTANTIATE_TEST_SUITE_P(Edges, RoundTrips,
                         ::testing::Values(Input{"Empty", {}, "-lh0-"},
                                           Input{"OneByte", {0x42}, "-lh0-"},
                                           Input{"OneValue256K", Bytes(256 * 1024, 0xFF), "-lh5-"},
                                           Input{"Random", corpus::randomBytes(40000, 7), "-lh0-"},
                                           Input{"Text8191", fixture::sampleData(8191, 1), "-lh5-"},
                                           Input{"Text8192", fixture::sampleData(8192, 2), "-lh5-"},
                                           Input{"Text8193", fixture::sampleData(8193, 3), "-lh5-"},
                                           Input{"ShortRepeat",
                                                 Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c',
                                                       'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'},
                                                 "-lh5-"}),
                         [](const ::testing::TestParamInfo<Input>& info) {
                           return std::string(info.param.name);
                         });

// The lambda is called on the spot to turn the corpus into parameters; each sample is expected to
// compress.
INSTANTIATE_TEST_SUITE_P(Corpus, RoundTrips, ::testing::ValuesIn([] {
                           std::vector<Input> inputs;
                           for (const corpus::Sample& sample : corpus::samples()) {
                             inputs.push_back(Input{sample.name, sample.bytes, "-lh5-"});
                           }
                           return inputs;
                         }()),
                         [](const ::testing::TestParamInfo<Input>& info) {
                           return std::string(info.param.name);
                         });

TEST(MemberArchiveFile, ProgressLineShowsTheStoredNameDotsAndTheRatio) {
  struct Case {
    size_t size;
    const char* dots;
  };
  // One dot stands for each full 8192 bytes: 8191 gives none, 8193 still gives one, and 24576
  // gives three.
  for (const Case& c : {Case{8191, ""}, Case{8192, "."}, Case{8193, "."}, Case{3 * 8192, "..."}}) {
    ScratchDir dir;
    Writer writer;
    const std::string stored = "SHOWN.BIN";
    const Written written = writer.write(dir, fixture::sampleData(c.size, 9), &stored);
    ASSERT_TRUE(written.result);
    const uint32_t packed = le(written.archive, 7, 4);
    // The ratio is in thousandths, so 457 would print as 45.7%. It is taken from the packed size
    // in the header, which ties the printed line to the archive as written.
    const uint16_t ratio = lzh::compressionPerMille(packed, static_cast<uint32_t>(c.size));
    EXPECT_EQ(written.out, "Adding SHOWN.BIN  " + std::to_string(ratio / 10) + "." +
                               std::to_string(ratio % 10) + "%\n")
        << c.size;
    // The dots go to the error stream and the line with the name to the output stream, so each is
    // compared alone.
    EXPECT_EQ(written.err, c.dots) << c.size;
  }
}

TEST(MemberArchiveFile, StoredInputsReportTheirRatio) {
  struct Case {
    Bytes input;
    const char* line;
  };
  // An empty input must report 0.0% although it has no size to divide by. The stored ones report
  // 100.0%, their packed size being equal to the original.
  for (const Case& c : {Case{{}, "Adding in.bin  0.0%\n"}, Case{{7}, "Adding in.bin  100.0%\n"},
                        Case{corpus::randomBytes(5000, 3), "Adding in.bin  100.0%\n"}}) {
    ScratchDir dir;
    Writer writer;
    const std::string stored = "in.bin";
    const Written written = writer.write(dir, c.input, &stored);
    ASSERT_TRUE(written.result);
    EXPECT_EQ(written.out, c.line);
    // The longest of these inputs has 5000 bytes, less than the 8192 that earn a dot.
    EXPECT_EQ(written.err, "");
    // Stored data follows the header unchanged.
    const Bytes data = checkArchive(written.archive, c.input, stored);
    EXPECT_TRUE(data == c.input);
  }
}

TEST(MemberArchiveFile, HeaderCarriesTheLoadAddressAndTheStoredName) {
  ScratchDir dir;
  Writer writer;
  const std::string stored = "A_MUCH_LONGER_STORED_NAME.ROM";
  const Bytes input = corpus::optionRom(4096, 5);
  const Written written = writer.write(dir, input, &stored, "4080:0", "x");
  ASSERT_TRUE(written.result);
  checkArchive(written.archive, input, stored);
  // The number after the colon is stored first, at byte 15, and the one before it at byte 17. Both
  // are read as hexadecimal, as "5000:12AB" shows further down.
  EXPECT_EQ(le(written.archive, 15, 2), 0u);
  EXPECT_EQ(le(written.archive, 17, 2), 0x4080u);
  EXPECT_EQ(fixture::extract(written.archive).output, input);

  // Without a stored name the path as given is stored, unchanged.
  const Written plain = writer.write(dir, input, nullptr, "5000:12AB", "x");
  checkArchive(plain.archive, input, dir.file("x"));
  EXPECT_EQ(le(plain.archive, 15, 2), 0x12ABu);
  EXPECT_EQ(le(plain.archive, 17, 2), 0x5000u);
}

TEST(MemberArchiveFile, OutputDependsOnTheInputAloneAcrossMembers) {
  // The second member of a run reuses the first one's state: its archive must equal the one a
  // fresh context makes, whatever came before.
  const Bytes first = corpus::samples().back().bytes;
  const Bytes second = fixture::sampleData(12000, 4);
  ScratchDir dir;
  Writer reused;
  // Run for its effect on the codec context; the archive it makes is overwritten by the next
  // write.
  reused.write(dir, first);
  const std::string name = "in.bin";
  const Written again = reused.write(dir, second, &name);
  Writer fresh;
  // Uses the same directory, input and stored name, so that a difference could come from the
  // context alone. The bytes of the reused run were already read into again.
  const Written alone = fresh.write(dir, second, &name);
  ASSERT_TRUE(again.result);
  EXPECT_TRUE(again.archive == alone.archive);
  EXPECT_EQ(fixture::extract(again.archive).output, second);
}

TEST(MemberArchiveFile, MissingInputLeavesTheArchiveAndEmptiesTheName) {
  ScratchDir dir;
  // An older archive under the same name, to show that a failed write does not touch it.
  dir.write("bios.rom", std::string("previous"));
  Writer writer;
  const Written written = writer.writeFile(dir, dir.file("absent.bin"), nullptr, "7000:0");
  EXPECT_FALSE(written.result);
  // A missing input is an ordinary failure: false is returned and a line printed, with no
  // exception.
  EXPECT_EQ(written.fatal, "");
  EXPECT_EQ(written.fileNameAfter, "");
  EXPECT_EQ(written.err, "Can't open " + dir.file("absent.bin") + "\n");
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(dir.read("bios.rom"), (Bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bios.rom"}));
}

TEST(MemberArchiveFile, AnArchiveNameThatIsNoRegularFileIsRefusedAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  dir.write("in.bin", fixture::sampleData(3000, 5));
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("bios.rom")));
  // A file inside the directory shows that the directory was neither emptied nor replaced.
  dir.write("bios.rom/keep", std::string());
  Writer writer;
  const Written written = writer.writeFile(dir, dir.file("in.bin"), nullptr, "7000:0");
  EXPECT_EQ(written.fatal, "Work file " + dir.file("bios.rom") +
                               " is a directory, not a regular file; remove it and run again.");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bios.rom", "in.bin"}));
  EXPECT_TRUE(dir.exists("bios.rom/keep"));
}

TEST(MemberArchiveFile, NameTooLongForTheHeaderIsFatal) {
  ScratchDir dir;
  Writer writer;
  // The header length is one byte and equals 25 plus the name length: 230 gives 255, the largest
  // value it can hold, and 231 would need 256.
  const std::string longest(230, 'n');
  EXPECT_TRUE(writer.write(dir, {1, 2, 3}, &longest).result);
  const std::string tooLong(231, 'n');
  const Written written = writer.write(dir, {1, 2, 3}, &tooLong);
  EXPECT_NE(written.fatal, "");
  EXPECT_EQ(written.err, "");
}

#ifndef _WIN32  // FIFOs and POSIX devices; left out under Wine (see tests/wine_exclusions.txt)
TEST(MemberArchiveFile, AFifoOrADeviceAsInputIsRefusedWithoutWaiting) {
  // A FIFO with no writer would block the run for good, /dev/zero would never end: neither is
  // opened for reading, and the old archive stays as it was with no temporary file beside it.
  ScratchDir dir;
  dir.write("bios.rom", std::string("previous"));
  const std::string fifo = dir.file("in.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Both inputs are refused by the kind of file they are, with a message and a false result but no
  // CodecFatal. The wording depends on the kind, so the expected text is chosen per input.
  for (const std::string& input : {fifo, std::string("/dev/zero")}) {
    Writer writer;
    const Written written = writer.writeFile(dir, input, nullptr, "7000:0");
    EXPECT_EQ(written.fatal, "") << input;
    EXPECT_EQ(written.err, input + (input == fifo ? " is a FIFO" : " is a character device") +
                               ", not a regular file\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bios.rom", "in.fifo"}));
    EXPECT_EQ(dir.read("bios.rom"), (Bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
  }
}
#endif

// The message of the CodecFatal that `action` throws, or "" when it returns.
template <typename Action>
std::string fatalOf(Action&& action) {
  // Other exception types are not caught and would fail the calling test.
  try {
    action();
  } catch (const CodecFatal& fatal) {
    return fatal.what();
  }
  return "";
}

// The first member of an archive file extracted to a file, with what was printed.
struct Extracted {
  Bytes output;
  // Tells an output that exists but is empty from one that was not made; output is empty in both
  // cases.
  bool outputExists = false;
  std::string out;
  std::string err;
  std::string fatal;
};

// Writes the archive as bios.rom and extracts it in the same directory with a fresh codec context.
// A CodecFatal is recorded and not passed on, so a test can check the message and the file left on
// disk together.
Extracted extractFile(const ScratchDir& dir, const Bytes& archive,
                      const std::string& outputName = "original.tmp") {
  dir.write("bios.rom", archive);
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  auto codec = std::make_unique<CodecContext>();
  Extracted result;
  try {
    extractFirstMember(*codec, console, dir.file("bios.rom"), dir.file(outputName));
  } catch (const CodecFatal& fatal) {
    result.fatal = fatal.what();
  }
  result.outputExists = dir.exists(outputName);
  if (result.outputExists) result.output = dir.read(outputName);
  result.out = out.text();
  result.err = err.text();
  return result;
}

TEST(MemberExtractionFile, DecodesTheFirstMemberIntoTheOutput) {
  ScratchDir dir;
  const Bytes data = fixture::sampleData(20000, 5);
  const Extracted e = extractFile(dir, fixture::memberArchive("-lh0-", data, 20000));
  EXPECT_EQ(e.fatal, "");
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(e.output, data);
}

// The number printed is the character code of the method's digit: '6' is 54, '5' is 53 and '1' is
// 49. "-LH5-" has a known digit and is still refused, so the letters must be lower case. The call
// returns normally and the output exists without data.
TEST(MemberExtractionFile, UnknownMethodsPrintTheirDigitAndLeaveAnEmptyOutput) {
  struct Case {
    const char* method;
    const char* message;
  };
  for (const Case& c :
       {Case{"-lh6-", "Unknown method: 54\n"}, Case{"-lz5-", "Unknown method: 53\n"},
        Case{"-lh1-", "Unknown method: 49\n"}, Case{"-LH5-", "Unknown method: 53\n"}}) {
    ScratchDir dir;
    const Extracted e = extractFile(dir, fixture::memberArchive(c.method, Bytes(10, 'x'), 10));
    EXPECT_EQ(e.fatal, "") << c.method;
    EXPECT_EQ(e.err, c.message);
    EXPECT_EQ(e.out, "");
    EXPECT_TRUE(e.outputExists);
    EXPECT_TRUE(e.output.empty());
  }
}

TEST(MemberExtractionFile, ArchiveWithoutMemberGivesAnEmptyOutput) {
  ScratchDir dir;
  // A zero where the header length should be marks the end of the archive, which is a normal
  // result here. A file with no bytes at all is fatal instead, as the next test shows.
  const Extracted e = extractFile(dir, {0x00});
  EXPECT_EQ(e.fatal, "");
  EXPECT_TRUE(e.outputExists);
  EXPECT_TRUE(e.output.empty());
}

TEST(MemberExtractionFile, UnreadableHeaderIsFatalAndLeavesAnEarlierOutputAlone) {
  Bytes sumError = fixture::memberArchive("-lh0-", Bytes(10, 'x'), 10);
  // Turns the method digit '0' into '1' without renewing the sum in byte 1, so the header is
  // refused by its sum before its method is looked at.
  sumError[5] ^= 1;
  // The header is valid here and the error comes from the packed data, after the output has been
  // started on.
  Bytes badTable = fixture::memberArchive("-lh5-", {0x00, 0x01, 0xA0, 0x00, 0x00}, 10);
  // The flag says whether the earlier output must survive. Errors found while reading the header
  // leave it alone; the bad table turns up during decoding, and by then the old content is gone.
  for (const auto& [archive, message, kept] :
       {std::tuple{sumError, "Header sum error", true}, std::tuple{Bytes{}, "Can't read", true},
        std::tuple{badTable, "Bad table", false}}) {
    ScratchDir dir;
    dir.write("original.tmp", std::string("earlier"));
    const Extracted e = extractFile(dir, archive);
    EXPECT_EQ(e.fatal, message);
    EXPECT_EQ(e.output == (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}), kept) << message;
  }
}

TEST(MemberExtractionFile, MissingArchiveOrUnwritableOutputIsFatal) {
  ScratchDir dir;
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  auto codec = std::make_unique<CodecContext>();
  EXPECT_EQ(fatalOf([&] {
              extractFirstMember(*codec, console, dir.file("none.rom"), dir.file("original.tmp"));
            }),
            "Can't read");

  dir.write("bios.rom", fixture::memberArchive("-lh0-", Bytes(100, 'x'), 100));
  EXPECT_EQ(fatalOf([&] {
              // The parent directories do not exist, so the output cannot be created.
              extractFirstMember(*codec, console, dir.file("bios.rom"), dir.file("no/such/dir"));
            }),
            "Unable to write");
  // A device is never written as a work file.
  if (platform::fileExists("/dev/full")) {
    EXPECT_EQ(
        fatalOf([&] { extractFirstMember(*codec, console, dir.file("bios.rom"), "/dev/full"); }),
        "Work file /dev/full is a character device, not a regular file; remove it and run again.");
  }
}

TEST(MemberExtractionFile, WritesOriginalTmpInTheCurrentDirectory) {
  ScratchDir dir;
  dir.write("FILE_BUF.BIN", fixture::memberArchive("-lh0-", Bytes{'h', 'i'}, 2));
  const std::filesystem::path previous = std::filesystem::current_path();
  // The output name is relative, so the process moves into the scratch directory for the call and
  // back again before the result is read.
  std::filesystem::current_path(dir.path());
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  auto codec = std::make_unique<CodecContext>();
  // Called without an output name, which makes original.tmp the output.
  extractFirstMember(*codec, console, "FILE_BUF.BIN");
  std::filesystem::current_path(previous);
  EXPECT_EQ(dir.read("original.tmp"), (Bytes{'h', 'i'}));
}

TEST(MemberExtractionFile, HugeClaimedSizeReadsNoMoreThanTheFileHolds) {
  // A stored member claiming 4 GB in a small file ends as damaged at the end of its data, and
  // no output is put in place.
  ScratchDir dir;
  // The claimed size is the largest a 32-bit field can hold, against 100 bytes of data.
  Bytes archive = fixture::memberArchive("-lh0-", Bytes(100, 'x'), 0xFFFFFFFF);
  const Extracted e = extractFile(dir, archive);
  EXPECT_EQ(e.fatal, "Damaged member: its data ends before its original size");
  EXPECT_TRUE(e.output.empty());
}

}  // namespace
}  // namespace torva::image

namespace torva::image {
namespace {

// The archive's bytes in memory decode exactly as the same bytes read from a file: the same
// output (over several of the decoder's pieces), the same texts and the same fatal message,
// also where the bytes go on past the member or end inside it.
TEST(MemberExtractionFile, BytesInMemoryDecodeAsTheFileOfThem) {
  const Bytes data = fixture::sampleData(50000, 7);
  Bytes packed;
  {
    auto codec = std::make_unique<CodecContext>();
    platform::StringStream out;
    platform::StringStream err;
    platform::Console console(out, err, false);
    ConsoleSink sink(console);
    const lzh::EncodeResult encoded =
        lzh::encodeMember(*codec, data, lzh::MemberFields{"T.BIN", 0x4001, 0}, sink, false);
    ASSERT_TRUE(encoded.ok());
    packed = encoded.bytes;
  }
  Bytes trailing = packed;
  trailing.insert(trailing.end(), 5000, 0xA5);
  // The cut falls in the middle of the compressed data, leaving the header whole.
  const Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  // Claims 30000 bytes but was given 10000, so a stored member also runs out of data early.
  Bytes storedShort = fixture::memberArchive("-lh0-", Bytes(10000, 'x'), 30000);
  storedShort.pop_back();
  // The order matters: the first two hold the complete member and are compared with the data at
  // the end of the loop. The others stand for cut data, a short stored member, an unknown method,
  // an archive without members and no bytes at all.
  const Bytes cases[] = {packed, trailing, cut, storedShort,
                         fixture::memberArchive("-lh9-", Bytes(10, 'x'), 10), Bytes{0}, Bytes{}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ScratchDir dir;
    const Extracted fromFile = extractFile(dir, cases[i]);
    // A second directory keeps the output of the memory run apart from that of the file run.
    ScratchDir other;
    Extracted fromMemory;
    platform::StringStream out;
    platform::StringStream err;
    platform::Console console(out, err, false);
    auto codec = std::make_unique<CodecContext>();
    // The span selects the overload that reads from memory; archive name and file are not
    // involved.
    fromMemory.fatal = fatalOf([&] {
      extractFirstMember(*codec, console, std::span<const uint8_t>(cases[i]),
                         other.file("original.tmp"));
    });
    fromMemory.outputExists = other.exists("original.tmp");
    if (fromMemory.outputExists) fromMemory.output = other.read("original.tmp");
    // File and memory runs are compared with each other, so the failing cases need no expected
    // texts of their own here.
    EXPECT_EQ(fromMemory.fatal, fromFile.fatal);
    EXPECT_EQ(fromMemory.outputExists, fromFile.outputExists);
    EXPECT_EQ(fromMemory.output, fromFile.output);
    EXPECT_EQ(out.text(), fromFile.out);
    EXPECT_EQ(err.text(), fromFile.err);
    // Two equal but wrong results would pass the comparisons above, so the complete archives are
    // also checked against the original data.
    if (i < 2) {
      EXPECT_EQ(fromMemory.output, data);
    }
  }
}

}  // namespace
}  // namespace torva::image
