/*
 * Reads the header of an LZH archive member at levels 0 to 3 and can wrap its packed data again
 * under a fresh header. The entry point checks the method mark and the level, hands over to one of
 * two level parsers, then reduces the name to its last part and checks that the data lies within
 * the bytes. Faults come back as text in place of the member. The level parsers rely on the entry
 * point's length check, so they must not be called without it.
 */
#include "lzh/archive_member.h"

#include <algorithm>

namespace torva::lzh {
namespace {

constexpr size_t LEVEL_FIELD = 20;
constexpr size_t LEVEL01_MIN_LENGTH = 22;  // through the name length byte
constexpr size_t LEVEL2_BASE = 26;         // through the first extension size
constexpr size_t LEVEL3_BASE = 32;
constexpr size_t LEVEL23_CRC = 21;
constexpr uint8_t EXTENSION_NAME = 0x01;

// Little-endian reads without a bounds check: callers must have made sure that the bytes are
// there.
uint32_t word16(std::span<const uint8_t> b, size_t at) { return b[at] | uint32_t{b[at + 1]} << 8; }
uint32_t word32(std::span<const uint8_t> b, size_t at) {
  return word16(b, at) | word16(b, at + 2) << 16;
}

// The name after its last directory separator ('/', '\' or the 0xFF some archivers use).
std::string plainName(std::string_view name) {
  const size_t cut = name.find_last_of(std::string_view("/\\\xFF", 3));
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// `total` is needed apart from `end` because level 1 counts these bytes in its packed size.
struct Extensions {
  size_t end = 0;    // the offset after the last extension header
  size_t total = 0;  // their bytes
  std::optional<std::string> name;
};

// Walks the extension headers from `at`, the first of `firstSize` bytes; sizes are `wide` (4
// bytes) at level 3. Never reads past `limit`.
std::variant<Extensions, std::string> readExtensions(std::span<const uint8_t> b, size_t at,
                                                     uint64_t firstSize, bool wide, size_t limit) {
  Extensions found;
  const size_t sizeBytes = wide ? 4 : 2;
  uint64_t size = firstSize;
  while (size != 0) {
    // A header holds at least its type byte and the size of the next one. This also makes every
    // step move forward, so the walk ends.
    if (size < 1 + sizeBytes) return std::string("extension header too short");
    if (at + size > limit) return std::string("truncated extension header");
    // The size of the next header fills the last bytes of this one. With 2-byte sizes, a header of
    // 8 has its type at 0, five bytes of content and the next size at 6.
    const size_t next = at + static_cast<size_t>(size) - sizeBytes;
    if (b[at] == EXTENSION_NAME) {
      found.name = std::string(b.begin() + static_cast<std::ptrdiff_t>(at + 1),
                               b.begin() + static_cast<std::ptrdiff_t>(next));
    }
    found.total += static_cast<size_t>(size);
    at += static_cast<size_t>(size);
    size = wide ? word32(b, next) : word16(b, next);
  }
  found.end = at;
  return found;
}

void copyMethod(std::span<const uint8_t> b, ArchiveMember& member) {
  std::copy_n(b.begin() + METHOD_OFFSET, METHOD_LENGTH, member.method.begin());
}

std::variant<ArchiveMember, std::string> parseLevel01(std::span<const uint8_t> b) {
  ArchiveMember member;
  member.level = b[LEVEL_FIELD];
  // The length byte leaves out itself and the checksum byte, so the header ends at h + 2.
  const size_t h = b[0];
  // Must precede the checksum, which runs over h bytes from byte 2.
  if (b.size() < LEVEL01_MIN_LENGTH || b.size() < h + 2) return std::string("truncated header");
  if (headerChecksum(b.data() + 2, h) != b[1]) return std::string("wrong header sum");
  const size_t nameLength = b[NAME_LENGTH_OFFSET];
  // Name and CRC within the header; level 1 also its system identifier and first extension size.
  const size_t fixedAfterName = member.level == 0 ? 2 : 5;
  if (NAME_OFFSET + nameLength + fixedAfterName > h + 2) return std::string("header too short");
  copyMethod(b, member);
  const uint32_t packed = word32(b, PACKED_SIZE_OFFSET);
  member.originalSize = word32(b, ORIGINAL_SIZE_OFFSET);
  member.name = std::string(b.begin() + NAME_OFFSET,
                            b.begin() + static_cast<std::ptrdiff_t>(NAME_OFFSET + nameLength));
  member.dataCrc = static_cast<uint16_t>(word16(b, NAME_OFFSET + nameLength));
  size_t dataOffset = h + 2;
  uint64_t extensionBytes = 0;
  if (member.level == 1) {
    // The first extension size is the last two bytes of the base header, at h. The extensions lie
    // beyond that header, so the limit is the whole input.
    auto extensions = readExtensions(b, h + 2, word16(b, h), false, b.size());
    if (auto* fault = std::get_if<std::string>(&extensions)) return *fault;
    const Extensions& found = std::get<Extensions>(extensions);
    dataOffset = found.end;
    extensionBytes = found.total;
    // A name in an extension header takes the place of the one in the base header.
    if (found.name) member.name = *found.name;
  }
  // The packed size of level 1 counts the extension headers.
  if (extensionBytes > packed) return std::string("extension headers longer than the member");
  member.dataOffset = dataOffset;
  // A packed size of 1000 with 30 bytes of extensions leaves 970 bytes of data. The test before it
  // keeps the unsigned subtraction from wrapping.
  member.dataSize = static_cast<uint32_t>(packed - extensionBytes);
  return member;
}

std::variant<ArchiveMember, std::string> parseLevel23(std::span<const uint8_t> b) {
  ArchiveMember member;
  member.level = b[LEVEL_FIELD];
  const bool wide = member.level == 3;
  const size_t base = wide ? LEVEL3_BASE : LEVEL2_BASE;
  if (b.size() < base) return std::string("truncated header");
  // Here the size covers the whole header, extensions included. Level 3 keeps it in four bytes at
  // 24, and its first two bytes hold the word size instead.
  const uint64_t headerSize = wide ? word32(b, 24) : word16(b, 0);
  if (wide && word16(b, 0) != 4) return std::string("level 3 header without a word size of 4");
  if (headerSize < base) return std::string("header too short");
  if (headerSize > b.size()) return std::string("truncated header");
  copyMethod(b, member);
  // Taken as it stands: unlike at level 1, the extensions are not counted in the packed size.
  member.dataSize = word32(b, PACKED_SIZE_OFFSET);
  member.originalSize = word32(b, ORIGINAL_SIZE_OFFSET);
  member.dataCrc = static_cast<uint16_t>(word16(b, LEVEL23_CRC));
  const uint64_t firstSize = wide ? word32(b, 28) : word16(b, 24);
  auto extensions = readExtensions(b, base, firstSize, wide, static_cast<size_t>(headerSize));
  if (auto* fault = std::get_if<std::string>(&extensions)) return *fault;
  const Extensions& found = std::get<Extensions>(extensions);
  // Level 2 may pad its header by a byte after the extension headers.
  if (found.end > headerSize) return std::string("extension headers longer than the header");
  if (found.name) member.name = *found.name;
  // Data starts where the stated header size ends, not after the last extension, so that a padding
  // byte is skipped.
  member.dataOffset = static_cast<size_t>(headerSize);
  return member;
}

}  // namespace

std::variant<ArchiveMember, std::string> parseArchiveMember(std::span<const uint8_t> bytes) {
  // A zero byte where a header would start marks the end of an archive.
  if (bytes.empty() || bytes[0] == 0) return std::string("no member");
  // Guarantees bytes 0 to 20, enough for the method mark and the level read below.
  if (bytes.size() <= LEVEL_FIELD) return std::string("truncated header");
  if (bytes[2] != '-' || bytes[3] != 'l' || bytes[4] != 'h')
    return std::string("not an LZH member");
  const uint8_t level = bytes[LEVEL_FIELD];
  std::variant<ArchiveMember, std::string> parsed;
  if (level <= 1) {
    parsed = parseLevel01(bytes);
  } else if (level <= 3) {
    parsed = parseLevel23(bytes);
  } else {
    return "header level " + std::to_string(level);
  }
  if (auto* member = std::get_if<ArchiveMember>(&parsed)) {
    member->name = plainName(member->name);
    // Added in 64 bits so that a huge stated size cannot wrap round and pass the test.
    if (uint64_t{member->dataOffset} + member->dataSize > bytes.size()) {
      return std::string("truncated data");
    }
    member->memberEnd = member->dataOffset + member->dataSize;
  }
  return parsed;
}

// `bytes` must be the same bytes the member was parsed from, as its offset and size are used again
// unchecked. The packed data is copied without decoding, so the original size and CRC carry over.
// None when the header cannot be serialized.
std::optional<std::vector<uint8_t>> rewrapMember(const ArchiveMember& member,
                                                 std::span<const uint8_t> bytes,
                                                 uint16_t loadSegment, uint16_t loadOffset) {
  MemberHeader header;
  header.method = member.method;
  header.packedSize = member.dataSize;
  header.originalSize = member.originalSize;
  header.loadSegment = loadSegment;
  header.loadOffset = loadOffset;
  header.name = member.name;
  header.dataCrc = member.dataCrc;
  std::vector<uint8_t> wrapped = header.serialize();
  if (wrapped.empty()) return std::nullopt;
  const auto data = bytes.subspan(member.dataOffset, member.dataSize);
  wrapped.insert(wrapped.end(), data.begin(), data.end());
  // The zero byte that ends the archive, which parseArchiveMember reports as "no member".
  wrapped.push_back(0);
  return wrapped;
}

}  // namespace torva::lzh
