/*
 * Checks encoded members from three sides: their header is parsed back, decodeMember must return
 * the input bytes, and lhasa must accept them where it is installed. The tests go through a small
 * wrapper that supplies a fixed load address and turns progress on only when given a sink. Several
 * tests reuse one context, so state left by one call would show in the next. The last two check
 * the load address and ratio helpers without a context.
 */
#include "lzh/member_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lzh/codec_context.h"
#include "lzh/member_decoder.h"
#include "support/tool_runner.h"
#include "unit/lzh/member_fixture.h"
#include "unit/lzh/recording_sink.h"
#include "unit/lzh/writer_corpus.h"

namespace torva::lzh {
namespace {

using fixture::Bytes;

// Without a sink, progress is off and anything printed ends in a recorder that lives only for this
// call.
EncodeResult encode(CodecContext& codec, const Bytes& data, const std::string& name = "IN.BIN",
                    test::RecordingSink* sink = nullptr) {
  test::RecordingSink quiet;
  return encodeMember(codec, data, MemberFields{name, 0x4080, 0x0012}, sink ? *sink : quiet,
                      sink != nullptr);
}

TEST(MemberEncoder, MembersDecodeToTheirDataWithTheFieldsGiven) {
  auto codec = std::make_unique<CodecContext>();
  // The encoder picks the method from the data: empty, one-byte and random input must be stored,
  // repetitive input compressed.
  const std::vector<std::pair<Bytes, const char*>> inputs = {
      {{}, "-lh0-"},
      {{0x42}, "-lh0-"},
      {corpus::randomBytes(40000, 7), "-lh0-"},
      {fixture::sampleData(8193, 3), "-lh5-"},
      {Bytes(256 * 1024, 0xFF), "-lh5-"},
  };
  for (const auto& [data, method] : inputs) {
    SCOPED_TRACE(data.size());
    const EncodeResult encoded = encode(*codec, data);
    ASSERT_TRUE(encoded.ok());
    // The header at the start of the bytes is the one returned, with a right sum.
    const HeaderParse parsed = MemberHeader::parse(encoded.bytes);
    ASSERT_EQ(parsed.fault, HeaderFault::None);
    EXPECT_EQ(parsed.header->serialize(), encoded.header.serialize());
    EXPECT_EQ(encoded.header.methodText(), method);
    EXPECT_EQ(encoded.header.name, "IN.BIN");
    EXPECT_EQ(encoded.header.loadSegment, 0x4080);
    EXPECT_EQ(encoded.header.loadOffset, 0x0012);
    EXPECT_EQ(encoded.header.originalSize, data.size());
    EXPECT_EQ(encoded.header.dataCrc, fixture::referenceCrc(data));
    // The bytes stop where the member ends; the archive's end byte is not among them, so a caller
    // must append it.
    EXPECT_EQ(encoded.bytes.size(), encoded.header.memberEnd());

    std::vector<uint8_t> decoded;
    const DecodeResult result = decodeMember(*codec, encoded.bytes, decoded);
    EXPECT_EQ(result.error, CodecError::None);
    EXPECT_TRUE(result.crcMatches());
    EXPECT_FALSE(result.pastData);
    EXPECT_TRUE(decoded == data);
  }
}

TEST(MemberEncoder, ThePeerAcceptsWhatItWrites) {
  if (!testing::haveProgram("lhasa")) {
    const char* ci = std::getenv("CI");
    // On CI a missing lhasa is a failure, elsewhere only a skip. ADD_FAILURE does not return, so
    // the skip ends the test either way.
    if (ci != nullptr && std::string(ci) == "true") ADD_FAILURE() << "lhasa is not installed";
    GTEST_SKIP() << "lhasa is not installed";
  }
  auto codec = std::make_unique<CodecContext>();
  testing::ScratchDir dir;
  for (const corpus::Sample& sample : corpus::samples()) {
    Bytes archive = encode(*codec, sample.bytes, "member.bin").bytes;
    archive.push_back(0);
    dir.write("member.lzh", archive);
    const testing::ToolRun run = testing::runShell(dir, "lhasa t member.lzh");
    EXPECT_EQ(run.status, 0) << sample.name << run.out << run.err;
  }
}

TEST(MemberEncoder, ProgressGoesToTheSink) {
  auto codec = std::make_unique<CodecContext>();
  test::RecordingSink sink;
  const EncodeResult encoded = encode(*codec, fixture::sampleData(20000, 1), "SHOWN.BIN", &sink);
  // The ratio counts tenths of a percent, so 457 would print as 45.7%.
  const uint16_t ratio =
      compressionPerMille(encoded.header.packedSize, encoded.header.originalSize);
  EXPECT_EQ(sink.out, "Adding SHOWN.BIN  " + std::to_string(ratio / 10) + "." +
                          std::to_string(ratio % 10) + "%\n");
  EXPECT_EQ(sink.err, "..");
  // Without progress nothing is printed.
  test::RecordingSink quiet;
  encodeMember(*codec, fixture::sampleData(20000, 1), MemberFields{"X", 0, 0}, quiet, false);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST(MemberEncoder, NamesTooLongAreRefused) {
  auto codec = std::make_unique<CodecContext>();
  // In the level-1 layout that memberArchive builds, one byte holds the header size, which is 25
  // plus the name length: 230 gives 255, the largest that fits, and 231 would need 256.
  EXPECT_TRUE(encode(*codec, {1, 2, 3}, std::string(230, 'n')).ok());
  const EncodeResult refused = encode(*codec, {1, 2, 3}, std::string(231, 'n'));
  EXPECT_EQ(refused.error, CodecError::NameTooLong);
  EXPECT_TRUE(refused.bytes.empty());
}

TEST(MemberEncoder, OutputDependsOnTheInputAlone) {
  // A context that encoded other data first gives the same bytes as a fresh one.
  auto reused = std::make_unique<CodecContext>();
  encode(*reused, corpus::samples().back().bytes);
  const Bytes data = fixture::sampleData(12000, 4);
  auto fresh = std::make_unique<CodecContext>();
  EXPECT_TRUE(encode(*reused, data).bytes == encode(*fresh, data).bytes);
}

TEST(LoadAddress, ParsesSegmentAndOffset) {
  struct Case {
    const char* text;
    uint16_t segment;
    uint16_t offset;
  };
  // Each part keeps its low 16 bits, so 12345 becomes 0x2345, and a character that is no hex digit
  // counts as 0. Text without a colon is all offset. With several colons the last two parts win:
  // "1:2:3" gives segment 2 and offset 3.
  for (const Case& c : {Case{"4080:0", 0x4080, 0}, Case{"12345:0", 0x2345, 0},
                        Case{"4G00:0", 0x4000, 0}, Case{"", 0, 0}, Case{"7000:0", 0x7000, 0},
                        Case{"abcd:Ef", 0xABCD, 0xEF}, Case{"1234", 0, 0x1234}, Case{"1:2:3", 2, 3},
                        Case{":", 0, 0}, Case{"F000:123456", 0xF000, 0x3456}}) {
    const LoadAddress address = parseLoadAddress(c.text);
    EXPECT_EQ(address.segment, c.segment) << c.text;
    EXPECT_EQ(address.offset, c.offset) << c.text;
  }
  EXPECT_EQ(hexDigitValue('9'), 9u);
  EXPECT_EQ(hexDigitValue('f'), 15u);
  EXPECT_EQ(hexDigitValue('G'), 0u);
}

TEST(CompressionPerMille, RoundsHalfUpAndSurvivesLargeSizes) {
  struct Case {
    uint32_t packed;
    uint32_t original;
    uint16_t perMille;
  };
  // 1 of 2000 is exactly 0.5 per mille and rounds up to 1, while 1 of 2001 falls just short and
  // gives 0. An original size of 0 must give 0 without a division. 429496730 is the smallest value
  // whose tenfold, 4294967300, no longer fits 32 bits.
  for (const Case& c :
       {Case{4567, 10000, 457}, Case{0, 0, 0}, Case{0, 5, 0}, Case{1, 1, 1000}, Case{1, 3, 333},
        Case{2, 3, 667}, Case{1, 2000, 1}, Case{1, 2001, 0}, Case{0x7FFFFFFF, 0xFFFFFFFF, 500},
        Case{0xFFFFFFFF, 0xFFFFFFFF, 1000}, Case{429496730, 429496730, 1000}}) {
    EXPECT_EQ(compressionPerMille(c.packed, c.original), c.perMille)
        << c.packed << " of " << c.original;
  }
}

}  // namespace
}  // namespace torva::lzh
