/*
 * These tests pin down the level 1 LZH member header as bytes. Most start from the bytes that
 * sampleHeader().serialize() gives, change some of them and pass the result to
 * MemberHeader::parse(), then check the fault it reports and whether a header comes with it. The
 * one-byte sum at offset 1 covers the bytes from offset 2 to the header's end, so a test that
 * wants a fault found after the sum check has to call fixSum() once its change is made. The other
 * tests set fields directly and check the sizes, kinds and bytes that result.
 */
#include "lzh/member_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torva::lzh {
namespace {

using Bytes = std::vector<uint8_t>;

// The base that the tests vary. H, the header's first byte, is 25 plus the name length plus any
// extra bytes, here 25 + 12 = 37. Offsets written as plain numbers in the tests depend on this
// 12-character name, so changing it moves the CRC and what follows.
MemberHeader sampleHeader() {
  MemberHeader header;
  header.packedSize = 1234;
  header.originalSize = 5678;
  header.loadOffset = 0;
  header.loadSegment = 0x4001;
  header.name = "CPUCODE1.BIN";  // 12 characters: H = 37
  header.dataCrc = 0xBEEF;
  return header;
}

// Makes the header sum of serialized bytes right again after a test changed them.
void fixSum(Bytes& bytes) { bytes[1] = headerChecksum(bytes.data() + 2, bytes[0]); }

// Numbers are stored low byte first: 1234 is 0x04D2, so D2 comes before 04, and 5678 is 0x162E. H
// does not count itself or the sum byte, which is why 37 gives 39 bytes.
TEST(MemberHeader, SerializedHeaderHasTheLayout) {
  const Bytes bytes = sampleHeader().serialize();
  ASSERT_EQ(bytes.size(), 39u);
  EXPECT_EQ(bytes[0], 37);
  EXPECT_EQ(bytes[1], headerChecksum(bytes.data() + 2, 37));
  EXPECT_EQ(std::string(bytes.begin() + 2, bytes.begin() + 7), "-lh5-");
  EXPECT_EQ(bytes[7], 0xD2);  // 1234
  EXPECT_EQ(bytes[8], 0x04);
  EXPECT_EQ(bytes[11], 0x2E);  // 5678
  EXPECT_EQ(bytes[12], 0x16);
  EXPECT_EQ(bytes[17], 0x01);  // segment 0x4001 in the date field
  EXPECT_EQ(bytes[18], 0x40);
  EXPECT_EQ(bytes[19], 0x20);
  EXPECT_EQ(bytes[20], 0x01);
  EXPECT_EQ(bytes[21], 12);
  EXPECT_EQ(std::string(bytes.begin() + 22, bytes.begin() + 34), "CPUCODE1.BIN");
  EXPECT_EQ(bytes[34], 0xEF);  // CRC at H - 3
  EXPECT_EQ(bytes[35], 0xBE);
  EXPECT_EQ(bytes[36], 0x20);
  EXPECT_EQ(bytes[37], 0x00);
  EXPECT_EQ(bytes[38], 0x00);

  const MemberHeader header = sampleHeader();
  // With H = 37 the header takes H + 2 = 39 bytes and the member ends at 39 + 1234 = 1273.
  // memberLength() is H + 3 + 1234 = 1274, one more than memberEnd().
  EXPECT_EQ(header.headerSize(), 39u);
  EXPECT_EQ(header.memberEnd(), 39u + 1234);
  EXPECT_EQ(header.memberLength(), 37u + 3 + 1234);
}

// Tools must be able to rewrite a header without altering it, so fields with unusual values have
// to survive parse() and serialize() as they were.
TEST(MemberHeader, ParsedAndSerializedUnchangedIsByteIdentical) {
  // One as the tool writes it, one with bytes between the name and the CRC field, one with odd
  // attribute, system id and a CRC, one with an empty name.
  MemberHeader plain = sampleHeader();
  MemberHeader longer = sampleHeader();
  // Four extra bytes raise H to 41. The CRC is found from the header's end, so it moves back by
  // four, and the extra bytes are what lies between the name and it.
  longer.extra = {0xDE, 0xAD, 0x00, 0xFF};
  MemberHeader odd = sampleHeader();
  odd.attribute = 0x00;
  odd.systemId = 'U';
  // The method has to be one that parse() accepts, or the fault would not be None; "-lh6-", for
  // one, is reported as a Method fault.
  odd.method = {'-', 'l', 'h', '0', '-'};
  MemberHeader empty = sampleHeader();
  empty.name.clear();
  for (const MemberHeader& original : {plain, longer, odd, empty}) {
    Bytes bytes = original.serialize();
    bytes.push_back(0x55);  // data after the header is not part of it
    const HeaderParse parsed = MemberHeader::parse(bytes);
    ASSERT_EQ(parsed.fault, HeaderFault::None);
    ASSERT_TRUE(parsed.header);
    EXPECT_TRUE(parsed.header->sumIsRight());
    EXPECT_EQ(parsed.header->extra, original.extra);
    EXPECT_EQ(parsed.header->name, original.name);
    Bytes again = parsed.header->serialize();
    again.push_back(0x55);
    EXPECT_EQ(again, bytes);
  }
}

TEST(MemberHeader, KindAndLength) {
  MemberHeader header = sampleHeader();
  EXPECT_TRUE(header.isCompressed());
  EXPECT_FALSE(header.isStored());
  header.method[3] = '0';
  EXPECT_TRUE(header.isStored());
  EXPECT_FALSE(header.isFreeSpace());
  // Free space is a stored member whose packed size is all ones; the same header with packed size
  // 1234 was not free space. In 32 bits the length 0xFFFFFFFF + 40 would wrap to 39.
  header.packedSize = 0xFFFFFFFF;
  EXPECT_TRUE(header.isFreeSpace());
  // 64 bits: no wrap.
  EXPECT_EQ(header.memberLength(), uint64_t{0xFFFFFFFF} + 37 + 3);
}

// H is a single byte, so the name length has an upper limit. The longest name gives H = 255 and
// 257 bytes in all; one more character and the header can't be written.
TEST(MemberHeader, NamesTooLongDoNotFit) {
  MemberHeader header = sampleHeader();
  header.name.assign(MAX_NAME_LENGTH, 'N');
  EXPECT_TRUE(header.fits());
  EXPECT_EQ(header.serialize().size(), 257u);
  header.name.push_back('N');
  EXPECT_FALSE(header.fits());
  EXPECT_TRUE(header.serialize().empty());
  // The buffer is large enough, so the refusal comes from the name alone. The untouched 0xAA shows
  // that the first byte was not written before the refusal.
  Bytes out(300, 0xAA);
  EXPECT_FALSE(header.serializeTo(out));
  EXPECT_EQ(out[0], 0xAA);
  header.name.resize(10);
  // A name of 10 gives a header of 25 + 10 + 2 = 37 bytes, and the buffer has 36. The header
  // itself fits again, so only the space is at fault here.
  Bytes small(header.headerSize() - 1, 0xAA);
  EXPECT_FALSE(header.serializeTo(small));
}

// One damaged header and what parse() must say of it. headerGiven separates faults that leave the
// fields readable from those where no header is returned.
struct ParseCase {
  const char* what;
  std::function<void(Bytes&)> change;  // applied to sampleHeader()'s bytes plus one data byte
  HeaderFault fault;
  bool headerGiven;
  const char* reason;
};

// The cases also fix the order of the checks. Erased flash has H = 255 but only 64 bytes, yet it
// is reported as not a member rather than truncated. Level 0 and a name length of 255 are reported
// although the sum is wrong too, and a wrong sum is reported before an unsupported method.
TEST(MemberHeader, ParseReasons) {
  const ParseCase cases[] = {
      {"sound", [](Bytes&) {}, HeaderFault::None, true, "sound header"},
      {"no bytes", [](Bytes& b) { b.clear(); }, HeaderFault::Truncated, false, "truncated header"},
      {"end byte", [](Bytes& b) { b = {0}; }, HeaderFault::EndOfArchive, false, "no member"},
      {"four bytes", [](Bytes& b) { b.resize(4); }, HeaderFault::Truncated, false,
       "truncated header"},
      {"no -lh",
       [](Bytes& b) {
         b[3] = 'L';
         fixSum(b);
       },
       HeaderFault::NotMember, false, "not an LZH member"},
      {"erased flash", [](Bytes& b) { b.assign(64, 0xFF); }, HeaderFault::NotMember, false,
       "not an LZH member"},
      {"ends before the level", [](Bytes& b) { b.resize(20); }, HeaderFault::Truncated, false,
       "truncated header"},
      {"level 2",
       [](Bytes& b) {
         b[20] = 2;
         fixSum(b);
       },
       HeaderFault::Level, false, "header level 2"},
      {"level 0", [](Bytes& b) { b[20] = 0; }, HeaderFault::Level, false, "header level 0"},
      {"H below 25", [](Bytes& b) { b[0] = 24; }, HeaderFault::TooShort, false,
       "header too short"},
      {"ends inside the header", [](Bytes& b) { b.resize(38); }, HeaderFault::Truncated, false,
       "truncated header"},
      {"name into the CRC",
       [](Bytes& b) {
         // The name may take at most H - 25 = 12 bytes. With 13 it would run into the first CRC
         // byte.
         b[21] = 13;
         fixSum(b);
       },
       HeaderFault::NameTooLong, false, "name longer than its header"},
      {"name past the header", [](Bytes& b) { b[21] = 255; }, HeaderFault::NameTooLong, false,
       "name longer than its header"},
      {"changed byte", [](Bytes& b) { b[30] ^= 1; }, HeaderFault::WrongSum, true,
       "wrong header sum"},
      {"changed sum", [](Bytes& b) { b[1] ^= 0x80; }, HeaderFault::WrongSum, true,
       "wrong header sum"},
      {"extension headers",
       [](Bytes& b) {
         // The last two header bytes, at 37 and 38, hold the size of the first extension header;
         // zero means there is none.
         b[37] = 5;
         fixSum(b);
       },
       HeaderFault::ExtensionHeaders, true, "extension headers"},
      {"method -lh6-",
       [](Bytes& b) {
         b[5] = '6';
         fixSum(b);
       },
       HeaderFault::Method, true, "method -lh6-"},
      {"directory entry",
       [](Bytes& b) {
         b[5] = 'd';
         fixSum(b);
       },
       HeaderFault::Method, true, "method -lhd-"},
      {"wrong sum before the method",
       [](Bytes& b) { b[5] = '6'; }, HeaderFault::WrongSum, true, "wrong header sum"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = sampleHeader().serialize();
    // One byte of data follows the header, so resize(38) cuts off this byte and the last header
    // byte.
    bytes.push_back(0);
    c.change(bytes);
    const HeaderParse parsed = MemberHeader::parse(bytes);
    EXPECT_EQ(parsed.fault, c.fault);
    EXPECT_EQ(parsed.header.has_value(), c.headerGiven);
    EXPECT_EQ(describeFault(parsed), c.reason);
  }
}

TEST(MemberHeader, FieldsOfAHeaderWithAWrongSumAreStillRead) {
  Bytes bytes = sampleHeader().serialize();
  bytes[1] ^= 1;
  const HeaderParse parsed = MemberHeader::parse(bytes);
  ASSERT_TRUE(parsed.header);
  EXPECT_FALSE(parsed.header->sumIsRight());
  EXPECT_EQ(parsed.header->storedSum, bytes[1]);
  EXPECT_EQ(parsed.header->packedSize, 1234u);
  EXPECT_EQ(parsed.header->loadSegment, 0x4001);
  // serialize() makes the sum right.
  const Bytes fixed = parsed.header->serialize();
  // The stored sum had one bit flipped, so flipping it back gives the value that the fields really
  // add up to.
  EXPECT_EQ(fixed[1], static_cast<uint8_t>(bytes[1] ^ 1));
}

TEST(MemberHeader, EveryShorterSpanIsRefusedInBounds) {
  // Each prefix of a header is refused without reading past it (the sanitized run checks).
  const Bytes whole = sampleHeader().serialize();
  // Lengths 0 to 38 are tried. Length 0 counts as truncated, not as the end of the archive, which
  // takes a zero byte.
  for (size_t n = 0; n < whole.size(); ++n) {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(MemberHeader::parse(prefix).fault, HeaderFault::Truncated) << n;
  }
  EXPECT_EQ(MemberHeader::parse(whole).fault, HeaderFault::None);
}

TEST(MemberHeader, AnyChangedHeaderByteIsASumErrorAndDataIsNot) {
  Bytes bytes = sampleHeader().serialize();
  const size_t h = bytes[0];
  bytes.push_back(0x11);  // a data byte
  // Starts at 2 because H and the sum byte are not part of the sum. Flipping the lowest bit
  // changes a byte by exactly 1, so the sum modulo 256 always differs. At the name length, 12
  // becomes 13, one too many for this H.
  for (size_t offset = 2; offset < h + 2; ++offset) {
    Bytes changed = bytes;
    changed[offset] ^= 0x01;
    const HeaderParse parsed = MemberHeader::parse(changed);
    // A change of "-lh", the level or the name length is refused for its own reason first.
    const HeaderFault expected = offset < METHOD_OFFSET + 3 ? HeaderFault::NotMember
                                 : offset == LEVEL_OFFSET   ? HeaderFault::Level
                                 : offset == NAME_LENGTH_OFFSET ? HeaderFault::NameTooLong
                                                                : HeaderFault::WrongSum;
    EXPECT_EQ(parsed.fault, expected) << offset;
  }
  Bytes dataChanged = bytes;
  dataChanged.back() ^= 0xFF;
  EXPECT_EQ(MemberHeader::parse(dataChanged).fault, HeaderFault::None);
}

TEST(MemberHeader, ChecksumOfKnownBytes) {
  const uint8_t bytes[] = {0x01, 0x02, 0xFF, 0x80};
  // The bytes add up to 0x182 and only the low eight bits are kept.
  EXPECT_EQ(headerChecksum(bytes, 4), 0x82);
  EXPECT_EQ(headerChecksum(bytes, 0), 0);
}

}  // namespace
}  // namespace torva::lzh
