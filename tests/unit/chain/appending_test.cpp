/*
 * Checks that adding a component leaves exactly the expected bytes in the image, or that a refused
 * add leaves its message and an untouched image. The append tests build an image, load it through
 * RunFixture, fill in the request with option() and only then call append, which takes the type
 * code from that request. Two paths are covered: an input that is already a member is copied in,
 * and a raw input for the Ros option gets a header built around it. Results are read back with
 * bytes() and compared with the original image; the last test calls the shortage report directly.
 */
#include "chain/appending.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/legacy_text.h"
#include "image/chain_view.h"
#include "image/member_files.h"
#include "support/image_builder.h"
#include "support/run_fixture.h"

namespace torva::chain {
namespace {

using testing::ImageBuilder;
using testing::RunFixture;

// The sum leaves out the first two bytes, the header length and the checksum itself, and covers
// the b[at] bytes after them, modulo 256. A test must therefore call it after every other header
// byte has its final value.
uint8_t headerSumOf(const std::vector<uint8_t>& b, size_t at) {
  uint8_t sum = 0;
  for (size_t i = 0; i < b[at]; ++i) sum = static_cast<uint8_t>(sum + b[at + 2 + i]);
  return sum;
}

// The input of an add: `bytes` written to `name` and opened for reading.
PreparedInput inputFile(RunFixture& f, const std::string& name, const std::vector<uint8_t>& bytes) {
  // The file has to be on disk before it is opened, since the open is for reading only.
  f.dir().write(name, bytes);
  PreparedInput prepared;
  prepared.input = platform::File::open(name, platform::OpenMode::Read);
  return prepared;
}

// The caller must keep at + n within the vector; nothing here checks the range.
std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at),
                              b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Appends at `position` with the request's type code, as placement hands it over.
ActionOutcome append(RunFixture& f, uint32_t position, PreparedInput& prepared) {
  // Placement is bypassed, so a test can choose any position. The type code is read from the
  // request at this moment, and later changes to the request have no effect.
  return appendComponent(f.ctx(), f.request(), AppendAt{position, f.request().typeCode}, prepared);
}

// Every byte from `from` up to `to` is 0xFF.
void expectErased(const std::vector<uint8_t>& b, size_t from, size_t to) {
  // ASSERT_EQ leaves only this helper at the first wrong byte, so a bad range gives one message
  // with its offset and the calling test goes on.
  for (size_t i = from; i < to; ++i) ASSERT_EQ(b[i], 0xFF) << std::hex << "at 0x" << i;
}

// An isaSegment of 0 means that the request carries no segment, and the test then expects bytes 15
// and 16 to stay as they are in the input.
struct RomCase {
  image::OptionKind optionKind;
  uint16_t typeCode;
  uint16_t isaSegment;
};

class OptionRomHeader : public ::testing::TestWithParam<RomCase> {};

// Builds the expected member by patching a copy of the input, so a change to any byte other than
// the type code, the segment and the checksum makes the comparison fail.
TEST_P(OptionRomHeader, FinalTypeCodeAndSegmentAreWrittenWithAMatchingChecksum) {
  const RomCase& c = GetParam();
  ImageBuilder b;
  // A component already in the chain makes the append position differ from the chain start and
  // gives the test earlier bytes that must survive.
  b.component(0x4000, "logo", testing::sampleData(200));
  RunFixture f(b);
  f.option(c.optionKind, c.typeCode, {"/x", "new.rom"});
  if (c.isaSegment != 0) {
    f.request().isaAddress = {IsaAddress::State::Segment, c.isaSegment, "C800:0"};
  }
  f.request().typeCode = c.typeCode;  // the slot placement chose
  // Packed bytes as the writer would leave them; appending does not look into them.
  const std::vector<uint8_t> member =
      testing::memberBytes("-lh5-", 0x4080, 0, "new.rom", testing::sampleData(900, 4), 2048);
  PreparedInput prepared = inputFile(f, "bios.rom", member);
  const uint32_t p = b.chainEnd();
  EXPECT_EQ(append(f, p, prepared), ActionOutcome::Done);

  const std::vector<uint8_t> after = f.bytes();
  std::vector<uint8_t> expected = member;
  // The type code is stored low byte first: 0x4082 becomes 0x82 at 17 and 0x40 at 18. The input
  // was made with 0x4080, so a code that was not rewritten shows up.
  expected[17] = static_cast<uint8_t>(c.typeCode);
  expected[18] = static_cast<uint8_t>(c.typeCode >> 8);
  if (c.isaSegment != 0) {
    // Also low byte first: segment 0xC800 becomes 0x00 at 15 and 0xC8 at 16.
    expected[15] = static_cast<uint8_t>(c.isaSegment);
    expected[16] = static_cast<uint8_t>(c.isaSegment >> 8);
  }
  // Must follow the patches above, because the sum covers bytes 15 to 18.
  expected[1] = headerSumOf(expected, 0);
  EXPECT_EQ(slice(after, p, member.size()), expected);
  expectErased(after, p + member.size(), b.areaLimit());
  EXPECT_EQ(slice(after, 0, p), slice(f.testImage().original(), 0, p));
  // The walk finds the free space right after the new member.
  const image::ChainView view = image::viewChain(f.image());
  EXPECT_EQ(view.end, image::WalkEnd::FreeSpace);
  EXPECT_EQ(view.endOffset, p + member.size());
}

// The Isa option appears with and without a segment, so both the written and the untouched segment
// bytes are covered.
INSTANTIATE_TEST_SUITE_P(Appending, OptionRomHeader,
                         ::testing::Values(RomCase{image::OptionKind::Vga, 0x4082, 0},
                                           RomCase{image::OptionKind::Isa, 0x40A0, 0xC800},
                                           RomCase{image::OptionKind::Isa, 0x40A4, 0},
                                           RomCase{image::OptionKind::Pci, 0x4087, 0}));

TEST(Appending, OtherComponentsAreCopiedUnchanged) {
  ImageBuilder b;
  RunFixture f(b);
  f.option(image::OptionKind::Logo, 0x4000, {"/logo", "pic.bmp"});
  const std::vector<uint8_t> member =
      testing::memberBytes("-lh5-", 0x4000, 0, "pic.bmp", testing::sampleData(300), 1000);
  PreparedInput prepared = inputFile(f, "bios.rom", member);
  EXPECT_EQ(append(f, b.chainStart(), prepared), ActionOutcome::Done);
  EXPECT_EQ(slice(f.bytes(), b.chainStart(), member.size()), member);
}

// The input says 0x6000 while the request says 0x4003, and the bytes are still expected as they
// were: for this option the type code is not rewritten. The last byte of the stored member is
// dropped, and its place must read 0xFF like the free space after it.
TEST(Appending, StoredMemberIsCopiedWithoutItsEndByte) {
  ImageBuilder b;
  RunFixture f(b);
  f.option(image::OptionKind::Acpi, 0x4003, {"/acpi", "data.bin"});
  const std::vector<uint8_t> member = testing::storedMember(0x6000, "data.bin", {1, 2, 3, 4, 5});
  PreparedInput prepared = inputFile(f, "data.bin", member);
  EXPECT_EQ(append(f, b.chainStart(), prepared), ActionOutcome::Done);
  const std::vector<uint8_t> after = f.bytes();
  EXPECT_EQ(slice(after, b.chainStart(), member.size() - 1), slice(member, 0, member.size() - 1));
  expectErased(after, b.chainStart() + member.size() - 1, b.areaLimit());
}

struct FitCase {
  int64_t endBeyondLimit;  // first byte after the component, relative to areaLimit
  bool fits;
  std::string amount;
};

class FitTest : public ::testing::TestWithParam<FitCase> {};

// The amount in the message counts from 0x40 past the limit, not from the limit itself. An end at
// 0x40 is thus refused with an amount of 0000, and an end at 0x3A0 gives 0x3A0 - 0x40 = 0x360.
TEST_P(FitTest, ComponentMayEndUpTo3FhBeyondTheLimit) {
  ImageBuilder b;
  RunFixture f(b);
  f.option(image::OptionKind::Acpi, 0x4003, {"/acpi", "t.aml"});
  const std::vector<uint8_t> member =
      testing::memberBytes("-lh5-", 0x4003, 0, "t.aml", testing::sampleData(0x400), 0x800);
  PreparedInput prepared = inputFile(f, "bios.rom", member);
  const uint32_t p = b.chainStart();
  // The limit is moved instead of the member: with endBeyondLimit 0x3F it lies 0x3F bytes before
  // the member's end. It must be set before append, which checks against it.
  f.image().areaLimit = static_cast<uint32_t>(p + member.size() - GetParam().endBeyondLimit);
  const bool failed = append(f, p, prepared) == ActionOutcome::Failed;
  EXPECT_EQ(failed, !GetParam().fits);
  if (GetParam().fits) {
    EXPECT_EQ(f.out(), "");
    EXPECT_EQ(slice(f.bytes(), p, member.size()), member);
  } else {
    EXPECT_EQ(f.out(), "image.bin have not enough space for adding ROM. (Over " +
                           GetParam().amount + "h bytes)\n\n");
    EXPECT_EQ(f.bytes(), f.testImage().original());
  }
}

INSTANTIATE_TEST_SUITE_P(Appending, FitTest,
                         ::testing::Values(FitCase{0x3F, true, ""}, FitCase{0, true, ""},
                                           FitCase{0x40, false, "0000"},
                                           FitCase{0x41, false, "0001"},
                                           FitCase{0x3A0, false, "0360"}));

TEST(Appending, InputShorterThanItsHeaderSaysIsRejected) {
  ImageBuilder b;
  RunFixture f(b);
  f.option(image::OptionKind::Acpi, 0x4003, {"/acpi", "cut.bin"});
  std::vector<uint8_t> member =
      testing::memberBytes("-lh5-", 0x6000, 0, "cut.bin", testing::sampleData(500), 900);
  // The header still states the full size, so the file is two bytes short of it.
  member.resize(member.size() - 2);
  PreparedInput prepared = inputFile(f, "cut.bin", member);
  EXPECT_EQ(append(f, b.chainStart(), prepared), ActionOutcome::Failed);
  EXPECT_EQ(f.out(), "WARNING : cut.bin is shorter than its header says; nothing added.\n");
  EXPECT_EQ(f.bytes(), f.testImage().original());
}

// The request names no file here, and the message speaks of "The component file" instead.
TEST(Appending, InputThatIsNoMemberIsRejected) {
  ImageBuilder b;
  RunFixture f(b);
  f.option(image::OptionKind::Vsa, 0x6002, {"/vsa"});
  PreparedInput prepared = inputFile(f, "vsa.bin", testing::sampleData(3000));
  EXPECT_EQ(append(f, b.chainStart(), prepared), ActionOutcome::Failed);
  EXPECT_EQ(f.out(), "WARNING : The component file is not a component member; nothing added.\n");
  EXPECT_EQ(f.bytes(), f.testImage().original());
}

// The input is plain data, not a member, so the header is made from the request: its type code
// 0x4028 and the name ros.bin.
TEST(Appending, StoredRomHeaderAlignsTheDataTo16Bytes) {
  ImageBuilder b;
  RunFixture f(b);
  f.option(image::OptionKind::Ros, 0x4028, {"/ros", "ros.bin"});
  const std::vector<uint8_t> rom = testing::sampleData(1000, 9);
  PreparedInput prepared = inputFile(f, "ros.bin", rom);
  const uint32_t p = 0x1234;
  EXPECT_EQ(append(f, p, prepared), ActionOutcome::Done);
  EXPECT_EQ(f.out(), "Combine ros.bin file to image.bin...\n");

  const std::vector<uint8_t> after = f.bytes();
  // At 0x1234 an unpadded header would put the data at 0x1234 + 32 + 2 = 0x1256. Ten more bytes
  // bring it to 0x1260, the next multiple of 16.
  const std::vector<uint8_t>& before = f.testImage().original();
  // H0 = 32, pad = 10, H = 42: the data begins at 0x1260.
  std::vector<uint8_t> header = slice(before, p, 44);
  // Byte 21 is the length of the name field with its padding, 7 + 10 = 17, and the name itself is
  // closed by a zero.
  const std::vector<uint8_t> fixed = {42,   0,  '-', 'l', 'h', '0', '-', 0,    0,    0,
                                      0,    0,  0,   0,   0,   0,   0,   0x28, 0x40, 0x20,
                                      0x01, 17, 'r', 'o', 's', '.', 'b', 'i',  'n',  0};
  std::copy(fixed.begin(), fixed.end(), header.begin());
  // The packed size counts the data plus the padded header length less one: 1000 + 41 = 1041,
  // stored as 11 04 00 00 in hex. The original size stays 1000.
  const uint32_t packed = 1000 + 32 - 1 + 10;
  for (int i = 0; i < 4; ++i) {
    header[7 + i] = static_cast<uint8_t>(packed >> (8 * i));
    header[11 + i] = static_cast<uint8_t>(1000u >> (8 * i));
  }
  header[41] = 0x20;
  header[42] = 0;
  header[43] = 0;
  // With a header length of 42 the sum runs over bytes 2 to 43, so the three bytes set just above
  // have to be in place first.
  header[1] = headerSumOf(header, 0);
  EXPECT_EQ(slice(after, p, 44), header);
  EXPECT_EQ(slice(after, 0x1260, rom.size()), rom);
  EXPECT_EQ(slice(after, 0x1260 + rom.size(), 0x100),
            slice(before, 0x1260 + rom.size(), 0x100));  // no end byte
}

// Uses a name long enough that the kept bytes start at header offset 83. The name fills 22 to 81,
// its zero stands at 82, and the next set byte is at 93.
TEST(Appending, LongStoredRomHeaderKeepsImageBytesBeyond64) {
  ImageBuilder b;
  RunFixture f(b);
  const std::string name(60, 'r');  // H0 = 85
  f.option(image::OptionKind::Ros, 0x4028, {"/ros", name});
  PreparedInput prepared = inputFile(f, name, testing::sampleData(64));
  const uint32_t p = 0x2000;  // pad = (85 + 2) % 16 = 7 -> 9, H = 94
  EXPECT_EQ(append(f, p, prepared), ActionOutcome::Done);
  const std::vector<uint8_t> after = f.bytes();
  const std::vector<uint8_t>& before = f.testImage().original();
  EXPECT_EQ(after[p], 94);
  EXPECT_EQ(after[p + 22 + 60], 0);
  // The padding after the name and the two unset bytes keep what the image held there.
  EXPECT_EQ(slice(after, p + 83, 10), slice(before, p + 83, 10));
  EXPECT_EQ(after[p + 93], 0x20);
  EXPECT_EQ(after[p + 1], headerSumOf(after, p));
  // The data follows the 94 header bytes and the two bytes before them, so it starts at p + 96 =
  // 0x2060.
  EXPECT_EQ((p + 96) % 16, 0u);
}

TEST(Appending, StoredRomTooLargeIsRefused) {
  ImageBuilder b;
  RunFixture f(b);
  f.option(image::OptionKind::Ros, 0x4028, {"/ros", "ros.bin"});
  PreparedInput prepared = inputFile(f, "ros.bin", testing::sampleData(0x300));
  // The end is 0x10000 + 0x330 = 0x10330 and the highest allowed end is 0x10100 + 0x40 = 0x10140,
  // which leaves 0x1F0 too many. The output holds no "Combine" line, so the refusal comes before
  // that announcement.
  f.image().areaLimit = 0x10100;
  // At 0x10000 the name field is padded by 14 (H = 46), so L = 48 + 0x300 and the end lies
  // 0x1F0 bytes beyond what the area allows.
  EXPECT_EQ(append(f, 0x10000, prepared), ActionOutcome::Failed);
  EXPECT_EQ(f.out(), "image.bin have not enough space for adding ROM. (Over 01F0h bytes)\n\n");
  EXPECT_EQ(f.bytes(), f.testImage().original());
}

TEST(Appending, NoRoomShowsTheShortfallFromWhereTheWalkEnded) {
  ImageBuilder b;
  RunFixture f(b);
  const uint32_t limit = f.image().areaLimit;
  struct {
    uint32_t position;
    uint64_t length;
    // The amount is position + length - limit - 0x40, at least zero and padded to four digits. The
    // first case ends before the limit and shows 0000, the second gives 0x70 - 0x40 = 0x30, and
    // the third shows that a fifth digit is not cut off.
    const char* amount;
  } cases[] = {
      {limit - 0x20, 0x10, "0000"}, {limit - 0x20, 0x90, "0030"}, {limit, 0x12345 + 0x40, "12345"}};
  for (const auto& c : cases) {
    // Each case gets its own streams and context, so the text compared below holds one report
    // only.
    platform::StringStream out, err;
    platform::Console console(out, err, false);
    image::ConsoleSink codecTexts(console);
    ActionContext ctx{f.image(), f.ctx().codec, codecTexts, f.ctx().input, {}, f.slotMarks()};
    driver::LegacyMessageSink sink(console);
    ctx.sink = &sink;
    reportNoRoom(ctx, c.position, c.length);
    EXPECT_EQ(out.text(), std::string("image.bin have not enough space for adding ROM. (Over ") +
                              c.amount + "h bytes)\n\n");
  }
}

}  // namespace
}  // namespace torva::chain
