/*
 * Builds small stored archives in memory, one layout per header level from 0 to 3, and checks what
 * parseArchiveMember makes of them. Sound archives must give the same name, sizes, CRC and data
 * range at each level, then pass through rewrapMember, MemberHeader::parse and decodeMember back
 * to DATA. Damaged or cut archives must give a reason string instead. The expected values come
 * from the same DATA and crcOf that fill the headers.
 */
#include "lzh/archive_member.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lzh/codec_context.h"
#include "lzh/crc16.h"
#include "lzh/member_decoder.h"

namespace torva::lzh {
namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits of v, low byte first. Both bytes must already exist in b, since nothing
// here grows or checks it.
void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Two 16-bit halves, low half first: 300 (0x012C) becomes 2C 01 00 00.
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// The table is built on the first call and kept for later ones. The CRC starts from 0.
uint16_t crcOf(const Bytes& data) {
  static const auto table = [] {
    auto crc = std::make_unique<Crc16>();
    buildCrcTable(*crc);
    return crc;
  }();
  return crcUpdateBlock(*table, 0, data.data(), data.size());
}

// 300 bytes, so that the size fields need more than their lowest byte.
const Bytes DATA = [] {
  Bytes d(300);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 13 + 7);
  return d;
}();

struct Extension {
  uint8_t type;
  std::string data;
};

// Extension headers: each its type, its data and the size of the next (2 or 4 bytes).
Bytes extensions(const std::vector<Extension>& list, size_t sizeBytes) {
  Bytes out;
  for (size_t i = 0; i < list.size(); ++i) {
    out.push_back(list[i].type);
    out.insert(out.end(), list[i].data.begin(), list[i].data.end());
    // Each header stores the size of the one after it, counting type, data and that one's own size
    // field; the last stores 0. With 2-byte sizes, a following "video.bin" header counts 1 + 9 + 2
    // = 12.
    const size_t next = i + 1 < list.size() ? 1 + list[i + 1].data.size() + sizeBytes : 0;
    for (size_t k = 0; k < sizeBytes; ++k) out.push_back(static_cast<uint8_t>(next >> (8 * k)));
  }
  return out;
}
// The size of the first extension header has no earlier extension to hold it, so it goes into the
// base header. An empty list gives 0, which ends the chain at once.
size_t firstSize(const std::vector<Extension>& list, size_t sizeBytes) {
  return list.empty() ? 0 : 1 + list[0].data.size() + sizeBytes;
}

// A stored ("-lh0-") archive of DATA with a header of `level` (extension headers from level 1 on),
// its end byte after the data.
Bytes archive(uint8_t level, const std::string& name, const std::vector<Extension>& ext = {}) {
  Bytes b;
  const uint16_t crc = crcOf(DATA);
  if (level <= 1) {
    // h leaves out the first two bytes, the length and the sum. For "video.bin" at level 1 it is
    // 22 + 9 + 2 + 3 - 2 = 34, in a base header of 36 bytes. It must fit the single byte b[0], so
    // a level 1 name can have at most 230 characters.
    const size_t h = 22 + name.size() + 2 + (level == 1 ? 3 : 0) - 2;
    b.assign(h + 2, 0);
    b[0] = static_cast<uint8_t>(h);
    std::copy_n("-lh0-", 5, b.begin() + 2);
    const Bytes tail = extensions(ext, 2);
    // At level 1 the packed size also counts the extension headers, which follow the base header;
    // the original size counts the data alone.
    put32(b, 7, static_cast<uint32_t>(DATA.size() + (level == 1 ? tail.size() : 0)));
    put32(b, 11, static_cast<uint32_t>(DATA.size()));
    b[19] = 0x20;
    b[20] = level;
    b[21] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), b.begin() + 22);
    put16(b, 22 + name.size(), crc);
    if (level == 1) {
      b[24 + name.size()] = 'U';
      // h equals 25 + the name length here, so this fills the last two bytes of the base header.
      put16(b, h, static_cast<uint32_t>(firstSize(ext, 2)));
    }
    // The sum covers the h bytes from offset 2, so it has to come after every field is filled in.
    // The extension headers added next are outside it.
    b[1] = headerChecksum(b.data() + 2, h);
    if (level == 1) b.insert(b.end(), tail.begin(), tail.end());
  } else {
    // These levels carry no header sum, and the name argument is not used: a name has to come as
    // an extension header.
    const bool wide = level == 3;
    const size_t sizeBytes = wide ? 4 : 2;
    const size_t base = wide ? 32 : 26;
    const Bytes tail = extensions(ext, sizeBytes);
    b.assign(base, 0);
    std::copy_n("-lh0-", 5, b.begin() + 2);
    put32(b, 7, static_cast<uint32_t>(DATA.size()));
    put32(b, 11, static_cast<uint32_t>(DATA.size()));
    b[19] = 0x20;
    b[20] = level;
    put16(b, 21, crc);
    b[23] = 'U';
    if (wide) {
      put16(b, 0, 4);
      // The total size covers the base header and all extension headers. Level 3 keeps it in 32
      // bits at offset 24, because its first two bytes hold the word size 4; level 2 keeps it in
      // 16 bits at offset 0.
      put32(b, 24, static_cast<uint32_t>(base + tail.size()));
      put32(b, 28, static_cast<uint32_t>(firstSize(ext, sizeBytes)));
    } else {
      put16(b, 0, static_cast<uint32_t>(base + tail.size()));
      put16(b, 24, static_cast<uint32_t>(firstSize(ext, sizeBytes)));
    }
    b.insert(b.end(), tail.begin(), tail.end());
  }
  b.insert(b.end(), DATA.begin(), DATA.end());
  b.push_back(0);
  return b;
}

TEST(ArchiveMember, EveryLevelGivesItsFieldsAndThePlainName) {
  // The explicit length 5 takes in the 0xFF that closes the directory name. The 0x00 extension
  // holds fixed bytes not computed from the header, and the cases using it must still parse.
  const std::vector<Extension> named = {
      {0x01, "video.bin"}, {0x02, std::string("roms\xFF", 5)}, {0x00, "\x12\x34"}};
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Directories must be dropped whether they come with a backslash, with a slash or in an
  // extension of their own. In the third case the extension's name must win over the "x" of the
  // base header.
  const Case cases[] = {
      {"level 0", archive(0, "roms\\video.bin")},
      {"level 1", archive(1, "video.bin")},
      {"level 1 with extension headers", archive(1, "x", {{0x01, "roms/video.bin"}, {0x41, "t"}})},
      {"level 2", archive(2, "", named)},
      {"level 3", archive(3, "", named)},
  };
  for (const Case& c : cases) {
    const auto parsed = parseArchiveMember(c.bytes);
    // The streamed reason is evaluated only when the assertion fails, so std::get<std::string> is
    // not reached for a parsed member.
    ASSERT_TRUE(std::holds_alternative<ArchiveMember>(parsed))
        << c.what << ": " << std::get<std::string>(parsed);
    const ArchiveMember& m = std::get<ArchiveMember>(parsed);
    EXPECT_EQ(m.name, "video.bin") << c.what;
    EXPECT_EQ(m.dataSize, DATA.size()) << c.what;
    EXPECT_EQ(m.originalSize, DATA.size()) << c.what;
    EXPECT_EQ(m.dataCrc, crcOf(DATA)) << c.what;
    // The member ends before the archive's closing zero byte, hence the - 1.
    EXPECT_EQ(m.memberEnd, c.bytes.size() - 1) << c.what;
    EXPECT_EQ(Bytes(c.bytes.begin() + static_cast<std::ptrdiff_t>(m.dataOffset),
                    c.bytes.begin() + static_cast<std::ptrdiff_t>(m.memberEnd)),
              DATA)
        << c.what;

    // Re-wrapped: the image's own header form, which decodes to the data with its CRC.
    const std::optional<Bytes> wrapped = rewrapMember(m, c.bytes, 0x4080, 0x12);
    ASSERT_TRUE(wrapped) << c.what;
    const HeaderParse header = MemberHeader::parse(*wrapped);
    ASSERT_EQ(header.fault, HeaderFault::None) << c.what << ": " << describeFault(header);
    EXPECT_EQ(header.header->loadSegment, 0x4080);
    EXPECT_EQ(header.header->loadOffset, 0x12);
    EXPECT_EQ(header.header->name, "video.bin");
    EXPECT_EQ(wrapped->back(), 0);
    auto codec = std::make_unique<CodecContext>();
    Bytes out;
    const DecodeResult decoded = decodeMember(*codec, *wrapped, out);
    EXPECT_TRUE(decoded.crcMatches()) << c.what;
    EXPECT_EQ(out, DATA) << c.what;
  }
}

TEST(ArchiveMember, MalformedHeadersAreRefusedWithinTheirBytes) {
  Bytes wrongSum = archive(1, "video.bin");
  // Only the stored sum changes, so the header fields themselves stay valid.
  wrongSum[1] ^= 1;
  Bytes level5 = archive(2, "", {{0x01, "v"}});
  // Level 2 has no sum to bring up to date, so the level is the only fault.
  level5[20] = 5;
  Bytes shortExtension = archive(2, "", {{0x01, "v"}});
  // Offset 24 holds the first extension's size, 1 + 1 + 2 = 4 before the change. The least
  // possible is 3.
  shortExtension[24] = 2;  // an extension of 2 bytes cannot hold its type and next size
  Bytes longExtension = archive(2, "", {{0x01, "v"}});
  longExtension[24] = 200;  // past the header
  Bytes extensionsPastPacked = archive(1, "v", {{0x01, "video.bin"}});
  put32(extensionsPastPacked, 7, 4);  // fewer packed bytes than its extension headers
  // The packed size lies inside the summed bytes. Without a new sum the parser would report the
  // wrong sum and not the 4 bytes that cannot hold a 12-byte extension.
  extensionsPastPacked[1] =
      headerChecksum(extensionsPastPacked.data() + 2, extensionsPastPacked[0]);
  Bytes level3WordSize = archive(3, "", {{0x01, "v"}});
  level3WordSize[0] = 2;
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"wrong sum", wrongSum, "wrong header sum"},
      {"level 5", level5, "header level 5"},
      {"short extension", shortExtension, "extension header too short"},
      {"long extension", longExtension, "truncated extension header"},
      {"extensions past the packed size", extensionsPastPacked,
       "extension headers longer than the member"},
      {"level 3 word size", level3WordSize, "level 3 header without a word size of 4"},
      {"end byte", Bytes{0}, "no member"},
      {"not a member", Bytes(40, 'x'), "not an LZH member"},
  };
  for (const Case& c : cases) {
    const auto parsed = parseArchiveMember(c.bytes);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.what;
    EXPECT_EQ(std::get<std::string>(parsed), c.reason) << c.what;
  }
  // Every cut of every level ends with a reason, never a read past the bytes (the sanitized
  // run checks that).
  for (uint8_t level = 0; level <= 3; ++level) {
    // Levels 0 and 1 have the name in the base header, levels 2 and 3 in the extension. At level 0
    // archive() leaves the extension out.
    const Bytes whole = archive(level, level <= 1 ? "video.bin" : "", {{0x01, "video.bin"}});
    // The longest cut lacks the last data byte and the end byte. A cut lacking only the end byte
    // is not tried, as the member itself would be whole.
    for (size_t length = 0; length + 1 < whole.size(); ++length) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_TRUE(std::holds_alternative<std::string>(parseArchiveMember(cut)))
          << "level " << int{level} << ", " << length << " bytes";
    }
  }
}

}  // namespace
}  // namespace torva::lzh
