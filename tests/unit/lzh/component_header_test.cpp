/*
 * Checks how component headers are laid out, written to a file and read back, and how damaged, cut
 * or undersized ones are handled. Archives are built as bytes, placed in a scratch directory and
 * read through a CodecContext, whose header and size fields hold the result. Indices into
 * headerBytes start after the length and sum bytes, so index i is member offset i + 2.
 */
#include "lzh/component_header.h"

#include <gtest/gtest.h>

#include <string>

#include "lzh/codec_context.h"
#include "member_fixture.h"

namespace torva::lzh {
namespace {

using fixture::Bytes;

std::unique_ptr<CodecContext> contextReading(testing::ScratchDir& dir, const Bytes& bytes) {
  return fixture::readingContext(dir, bytes);
}

std::string fatalOf(CodecContext& codec) {
  return fixture::fatalOf([&] { readComponentHeader(codec); });
}

TEST(ComponentHeader, LittleEndianFields) {
  ComponentHeader header;
  // The bytes at 5 to 8 become 78 56 34 12, so two bytes from index 6 read as 0x3456.
  putLittleEndian(header, 5, 4, 0x12345678);
  EXPECT_EQ(header.headerBytes[5], 0x78);
  EXPECT_EQ(header.headerBytes[8], 0x12);
  EXPECT_EQ(getLittleEndian(header, 5, 4), 0x12345678u);
  EXPECT_EQ(getLittleEndian(header, 6, 2), 0x3456u);
  EXPECT_EQ(getLittleEndian(header, 8, 1), 0x12u);
  // Past the end: dropped on writing, zero on reading, never out of bounds.
  putLittleEndian(header, 253, 4, 0xAABBCCDD);
  EXPECT_EQ(header.headerBytes[253], 0xDD);
  EXPECT_EQ(header.headerBytes[254], 0xCC);
  // Only DD and CC found room, so the two upper bytes read as zero.
  EXPECT_EQ(getLittleEndian(header, 253, 4), 0xCCDDu);
}

TEST(ComponentHeader, WrittenHeaderHasTheLayoutAndReadsBack) {
  testing::ScratchDir dir;
  auto codec = std::make_unique<CodecContext>();
  buildCrcTable(codec->crc);
  auto out = platform::File::open(dir.file("h.bin"), platform::OpenMode::Create);
  ASSERT_TRUE(out);
  codec->output = std::move(*out);

  ComponentHeader header;
  const std::string name = "CPUCODE1.BIN";  // 12 characters: H = 37
  std::copy_n("-lh5-", 5, header.headerBytes.begin());
  putLittleEndian(header, PACKED_SIZE_INDEX, 4, 1234);
  putLittleEndian(header, ORIGINAL_SIZE_INDEX, 4, 5678);
  putLittleEndian(header, LOAD_OFFSET_INDEX, 2, 0);
  putLittleEndian(header, LOAD_SEGMENT_INDEX, 2, 0x4001);
  header.headerBytes[ATTRIBUTE_INDEX] = 0x20;
  header.headerBytes[LEVEL_INDEX] = 0x01;
  header.headerBytes[NAME_LENGTH_INDEX] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), header.headerBytes.begin() + NAME_INDEX);
  // H counts neither itself nor the sum byte: 25 fixed bytes + 12 for the name = 37.
  header.headerLength = static_cast<uint8_t>(HEADER_FIXED_LENGTH + name.size());
  header.headerBytes[header.headerLength - 3] = 0x20;
  // The CRC is set apart from headerBytes, and writeComponentHeader has to place it right behind
  // the name, at index 20 + 12 = 32.
  header.dataCrc = 0xBEEF;
  writeComponentHeader(*codec, header);
  codec->output.close();

  Bytes bytes = dir.read("h.bin");
  // H = 37 and the two bytes before the counted part.
  ASSERT_EQ(bytes.size(), 39u);
  EXPECT_EQ(bytes[0], 37);
  uint8_t sum = 0;
  for (size_t i = 2; i < bytes.size(); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  EXPECT_EQ(bytes[1], sum);
  EXPECT_EQ(bytes[34], 0xEF);  // CRC field at member offsets 34 and 35
  EXPECT_EQ(bytes[35], 0xBE);
  EXPECT_EQ(bytes[36], 0x20);
  EXPECT_EQ(bytes[37], 0x00);
  EXPECT_EQ(bytes[38], 0x00);
  Bytes written = bytes;

  bytes.push_back(0);  // the end byte
  // The 1234 packed bytes promised by the header are not in this archive. Reading a header must
  // not touch them, and the next read finds the end byte straight away.
  auto reader = contextReading(dir, bytes);
  ASSERT_TRUE(readComponentHeader(*reader));
  EXPECT_EQ(reader->packedSize, 1234u);
  EXPECT_EQ(reader->originalSize, 5678u);
  EXPECT_EQ(reader->header.dataCrc, 0xBEEF);
  EXPECT_EQ(reader->header.headerLength, 37);
  // The comparison needs a NUL after the name, yet in the file the CRC byte 0xEF follows it
  // directly. The reader must therefore end the name itself and still deliver the whole CRC in
  // dataCrc.
  EXPECT_STREQ(reinterpret_cast<const char*>(&reader->header.headerBytes[NAME_INDEX]),
               name.c_str());
  // The end byte: false, and the counters stay as they are.
  EXPECT_FALSE(readComponentHeader(*reader));
  EXPECT_EQ(reader->packedSize, 1234u);
  EXPECT_EQ(reader->originalSize, 5678u);
}

TEST(ComponentHeader, AnyChangedHeaderByteIsASumError) {
  Bytes archive = fixture::memberArchive("-lh5-", Bytes(10, 0x55), 40);
  const size_t length = archive[0];
  for (size_t offset = 2; offset < length + 2; offset += 5) {
    testing::ScratchDir dir;
    Bytes damaged = archive;
    // Flipping one bit moves the sum by 16 up or down, which never vanishes modulo 256.
    damaged[offset] ^= 0x10;
    auto codec = contextReading(dir, damaged);
    EXPECT_EQ(fatalOf(*codec), "Header sum error") << offset;
  }
  // The data is not covered.
  testing::ScratchDir dir;
  Bytes damaged = archive;
  // The data starts at length + 2, so this damages its third byte.
  damaged[length + 4] ^= 0xFF;
  auto codec = contextReading(dir, damaged);
  EXPECT_TRUE(readComponentHeader(*codec));
}

TEST(ComponentHeader, ArchiveEndingInsideAHeaderCannotBeRead) {
  Bytes archive = fixture::memberArchive("-lh0-", Bytes(4, 1), 4);
  // The cuts leave an empty file, the length byte alone, both leading bytes, part of the header,
  // and a header short of its last byte. An empty file is an error, unlike an end byte of zero.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{20}, size_t{archive[0] + 1u}}) {
    testing::ScratchDir dir;
    auto codec = contextReading(dir, Bytes(archive.begin(), archive.begin() + cut));
    EXPECT_EQ(fatalOf(*codec), "Can't read") << cut;
  }
}

TEST(ComponentHeader, ShortOrOddHeadersStayInBounds) {
  // H = 3 and a name length beyond the header: fields read as zeros, nothing out of bounds.
  testing::ScratchDir dir;
  // The characters add up to 45 + 108 + 104 = 257, stored as 1, so the sum check passes and the
  // missing fields are what gets tested.
  Bytes tiny{3, static_cast<uint8_t>('-' + 'l' + 'h'), '-', 'l', 'h'};
  auto codec = contextReading(dir, tiny);
  ASSERT_TRUE(readComponentHeader(*codec));
  EXPECT_EQ(codec->packedSize, 0u);
  EXPECT_EQ(codec->originalSize, 0u);
  EXPECT_EQ(codec->header.dataCrc, 0);

  Bytes header(30, 0);
  // The name would run from index 20 to 270.
  header[19] = 250;  // name length past the end of the 255 header bytes
  // Braces make this two bytes, the length 30 and the sum 250. The sum equals the name length
  // because all other header bytes are zero.
  Bytes odd{30, 250};
  odd.insert(odd.end(), header.begin(), header.end());
  testing::ScratchDir dir2;
  auto codec2 = contextReading(dir2, odd);
  EXPECT_TRUE(readComponentHeader(*codec2));
}

}  // namespace
}  // namespace torva::lzh
