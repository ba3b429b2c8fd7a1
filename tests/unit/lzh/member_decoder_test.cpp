#include "lzh/member_decoder.h"

#include <gtest/gtest.h>

#include <limits>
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
  fixture::Block block = fixture::fullBlock(3);
  BitPacker out;
  block.writeHeader(out);
  block.putSymbol(out, 'A');
  block.putSymbol(out, 'B');
  block.putCopy(out, length - 2, 1);
  return out.bytes();
}

TEST(MemberDecoder, AcceptedMethodsDecodeToTheirData) {
  Bytes stored = fixture::sampleData(20000, 5);  // three pieces: 8192, 8192, 3616
  Bytes abab;
  for (int i = 0; i < 200; ++i) abab.push_back(i % 2 ? 'B' : 'A');
  struct Case {
    const char* method;
    Bytes data;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"-lh0-", stored, stored},
      {"-lh5-", alternatingStream(200), abab},
      {"-lh4-", alternatingStream(200), abab},
      {"-lh5-", {}, {}},
  };
  for (const Case& c : cases) {
    for (bool stop : {false, true}) {
      auto result =
          extract(memberArchive(c.method, c.data, static_cast<uint32_t>(c.expected.size()),
                                fixture::referenceCrc(c.expected)),
                  stop);
      EXPECT_EQ(result.error, CodecError::None) << c.method;
      EXPECT_EQ(result.output, c.expected) << c.method;
      EXPECT_TRUE(result.result.complete);
      EXPECT_TRUE(result.result.crcMatches()) << c.method;
      EXPECT_FALSE(result.result.pastData) << c.method;
      EXPECT_EQ(result.result.produced, c.expected.size());
    }
  }
}

TEST(MemberDecoder, UnknownMethodsDecodeNothing) {
  struct Case {
    const char* method;
    uint8_t digit;
  };
  const std::vector<Case> cases = {
      {"-lh6-", '6'}, {"-lz5-", '5'}, {"-lh1-", '1'}, {"-LH5-", '5'}, {"-lhd-", 'd'}};
  for (const Case& c : cases) {
    auto result = extract(memberArchive(c.method, Bytes(10, 'x'), 10));
    EXPECT_EQ(result.error, CodecError::UnknownMethod) << c.method;
    EXPECT_EQ(result.result.methodDigit, c.digit);
    EXPECT_TRUE(result.output.empty());
  }
}

TEST(MemberDecoder, DataCrcMismatchIsReported) {
  // One flipped bit in stored data, and a wrong CRC field: the data comes out, the mismatch is
  // told, and nothing fails.
  Bytes data = fixture::sampleData(100, 1);
  Bytes flipped = data;
  flipped[57] ^= 0x10;
  for (const auto& [stored, crc] : {std::pair{flipped, fixture::referenceCrc(data)},
                                    std::pair{data, uint16_t(fixture::referenceCrc(data) ^ 1)}}) {
    auto result = extract(memberArchive("-lh0-", stored, 100, crc));
    EXPECT_EQ(result.error, CodecError::None);
    EXPECT_EQ(result.output, stored);
    EXPECT_TRUE(result.result.complete);
    EXPECT_FALSE(result.result.crcMatches());
    EXPECT_EQ(result.result.computedCrc, fixture::referenceCrc(stored));
    EXPECT_EQ(result.result.headerCrc(), crc);
  }
  // In a compressed member too.
  Bytes abab;
  for (int i = 0; i < 200; ++i) abab.push_back(i % 2 ? 'B' : 'A');
  auto result =
      extract(memberArchive("-lh5-", alternatingStream(200), 200, fixture::referenceCrc(abab) ^ 8));
  EXPECT_EQ(result.output, abab);
  EXPECT_FALSE(result.result.crcMatches());
}

TEST(MemberDecoder, Errors) {
  Bytes good = memberArchive("-lh0-", Bytes(10, 'x'), 10);
  Bytes sumError = good;
  sumError[5] ^= 1;
  Bytes shortStored = memberArchive("-lh0-", Bytes(10, 'x'), 30);
  shortStored.pop_back();  // no end byte either: the data simply runs out
  Bytes badTable = memberArchive("-lh5-", {0x00, 0x01, 0xA0, 0x00, 0x00}, 10);  // count 20
  Bytes level2 = good;
  level2[20] = 2;
  level2[1] = static_cast<uint8_t>(level2[1] + 1);
  struct Case {
    const char* what;
    Bytes archive;
    CodecError error;
    std::string fatal;
  };
  const std::vector<Case> cases = {
      {"header byte changed", sumError, CodecError::HeaderSum, "Header sum error"},
      {"stored data short", shortStored, CodecError::Truncated, "Can't read"},
      {"header cut short", Bytes(good.begin(), good.begin() + 12), CodecError::Truncated,
       "Can't read"},
      {"empty archive", {}, CodecError::Truncated, "Can't read"},
      {"damaged table", badTable, CodecError::BadTable, "Bad table"},
      {"header level 2", level2, CodecError::BadHeader, "Bad header"},
  };
  for (const Case& c : cases) {
    auto result = extract(c.archive);
    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_EQ(result.fatal, c.fatal) << c.what;
  }
}

TEST(MemberDecoder, ArchiveWithoutMemberGivesNoData) {
  auto result = extract({0x00});
  EXPECT_EQ(result.error, CodecError::None);
  EXPECT_TRUE(result.result.noMember);
  EXPECT_TRUE(result.output.empty());
}

TEST(MemberDecoder, BitsPastThePackedDataAreReported) {
  // The stream for 200 bytes, cut after its block header: the rest must come from padding.
  const Bytes stream = alternatingStream(200);
  const Bytes cut(stream.begin(), stream.end() - 2);
  // Without the stop, decoding goes on as it always did (zero bits past the packed size).
  auto padded = extract(memberArchive("-lh5-", cut, 200));
  EXPECT_EQ(padded.error, CodecError::None);
  EXPECT_TRUE(padded.result.pastData);
  EXPECT_EQ(padded.output.size(), 200u);
  // With it, decoding ends with PastData and hands out nothing of the damaged piece.
  auto stopped = extract(memberArchive("-lh5-", cut, 200), true);
  EXPECT_EQ(stopped.error, CodecError::PastData);
  EXPECT_TRUE(stopped.result.pastData);
  EXPECT_TRUE(stopped.output.empty());
  EXPECT_FALSE(stopped.result.complete);

  // A packed size claiming more than the bytes given: the missing bytes are past the data.
  Bytes claimed = memberArchive("-lh5-", cut, 200);
  claimed.pop_back();                                  // no end byte
  claimed[7] = static_cast<uint8_t>(claimed[7] + 40);  // packed size + 40
  claimed[1] = static_cast<uint8_t>(claimed[1] + 40);  // sum kept right
  EXPECT_EQ(extract(claimed, true).error, CodecError::PastData);
  EXPECT_TRUE(extract(claimed).result.pastData);

  // A stored member whose original size runs past its packed data.
  Bytes stored = memberArchive("-lh0-", Bytes(10, 'x'), 11);  // takes the end byte
  auto legacy = extract(stored);
  EXPECT_EQ(legacy.error, CodecError::None);
  EXPECT_TRUE(legacy.result.pastData);
  EXPECT_EQ(extract(stored, true).error, CodecError::PastData);
}

// Counts what it is given and keeps nothing.
class CountingSink final : public DataSink {
 public:
  bool write(std::span<const uint8_t> bytes) override {
    total += bytes.size();
    largest = std::max(largest, bytes.size());
    return true;
  }
  uint64_t total = 0;
  size_t largest = 0;
};

TEST(MemberDecoder, HugeClaimedOriginalSizeMakesNoHugeBuffer) {
  // A tiny member claiming 0xFFFFFFFF bytes. Stopping at the end of its data ends the decode
  // at once; a limit or a chunked sink keeps memory small even when decoding goes on. The room
  // made at once is at most what the packed data could give (one bit per longest match).
  const Bytes archive = memberArchive("-lh5-", alternatingStream(200), 0xFFFFFFFF);
  auto codec = std::make_unique<CodecContext>();

  std::vector<uint8_t> out;
  DecodeResult stopped = decodeMember(*codec, archive, out);
  EXPECT_EQ(stopped.error, CodecError::PastData);
  EXPECT_LE(out.size(), 8192u * 2);
  EXPECT_LE(out.capacity(), archive.size() * 8 * 256);

  out.clear();
  out.shrink_to_fit();
  DecodeOptions head;
  head.limit = 1000;
  head.stopPastData = false;
  DecodeResult limited = decodeMember(*codec, archive, out, head);
  EXPECT_EQ(limited.error, CodecError::None);
  EXPECT_EQ(out.size(), 1000u);
  EXPECT_EQ(out.capacity(), 1000u);  // the limit is known before the first piece
  EXPECT_FALSE(limited.complete);
  EXPECT_EQ(limited.produced, 1000u);

  // The chunked sink sees pieces of at most one window; stop it after 64 MB.
  class StoppingSink final : public DataSink {
   public:
    bool write(std::span<const uint8_t> bytes) override {
      counter.write(bytes);
      return counter.total < 64u << 20;
    }
    CountingSink counter;
  } sink;
  DecodeOptions legacy;
  legacy.stopPastData = false;
  DecodeResult refused = decodeMember(*codec, archive, sink, legacy);
  EXPECT_EQ(refused.error, CodecError::OutputFailed);
  EXPECT_LE(sink.counter.largest, 8192u);
}

TEST(MemberDecoder, LimitGivesTheHeadOfTheData) {
  Bytes data = fixture::sampleData(20000, 9);
  for (const char* method : {"-lh0-"}) {
    for (uint64_t limit : {uint64_t{0}, uint64_t{1}, uint64_t{8192}, uint64_t{8193},
                           uint64_t{20000}, std::numeric_limits<uint64_t>::max()}) {
      auto codec = std::make_unique<CodecContext>();
      std::vector<uint8_t> out;
      DecodeOptions options;
      options.limit = limit;
      DecodeResult r = decodeMember(
          *codec, memberArchive(method, data, 20000, fixture::referenceCrc(data)), out, options);
      const size_t expected = static_cast<size_t>(std::min<uint64_t>(limit, 20000));
      EXPECT_EQ(out, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(expected)));
      EXPECT_EQ(r.complete, expected == 20000u) << limit;
      EXPECT_EQ(r.crcMatches(), expected == 20000u) << limit;
    }
  }
}

TEST(MemberDecoder, EveryPrefixOfAMemberStaysInBounds) {
  // Cut anywhere: each prefix decodes to an error or to data, never outside the bytes given
  // (the sanitized run checks).
  Bytes abab;
  for (int i = 0; i < 200; ++i) abab.push_back(i % 2 ? 'B' : 'A');
  const Bytes whole =
      memberArchive("-lh5-", alternatingStream(200), 200, fixture::referenceCrc(abab));
  auto codec = std::make_unique<CodecContext>();
  for (size_t n = 0; n <= whole.size(); ++n) {
    // A copy of exactly n bytes, so that a read past it is caught.
    std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<uint8_t> out;
    DecodeResult r = decodeMember(*codec, prefix, out);
    if (r.ok()) {
      EXPECT_EQ(out, abab) << n;
    }
  }
}

}  // namespace
}  // namespace torva::lzh
