/*
 * Turns the raw bytes of a level-1 member header into a MemberHeader and back. Parsing first
 * proves that the fields lie inside the input, then copies them, and only then judges the sum, the
 * extension size and the method, so that a header with one of those faults can still be looked at.
 * Writing goes through one routine that lays out the bytes after the sum byte; the checksum is
 * taken over its result, both when a header is serialized and when its sum is only computed.
 */
#include "lzh/member_header.h"

#include <algorithm>
#include <cstring>

namespace torva::lzh {
namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: 34 12 (hex)
// gives 0x1234.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Writes the H header bytes that follow the sum byte (the caller has checked the room).
void writeHeaderBytes(const MemberHeader& header, uint8_t* out) {
  std::memcpy(out, header.method.data(), METHOD_LENGTH);
  // The offsets count from the member's first byte, but out starts at the method, two bytes later:
  // packedSize, at 7 in the member, goes to out + 5.
  put32(out + PACKED_SIZE_OFFSET - 2, header.packedSize);
  put32(out + ORIGINAL_SIZE_OFFSET - 2, header.originalSize);
  put16(out + LOAD_OFFSET_OFFSET - 2, header.loadOffset);
  put16(out + LOAD_SEGMENT_OFFSET - 2, header.loadSegment);
  out[ATTRIBUTE_OFFSET - 2] = header.attribute;
  out[LEVEL_OFFSET - 2] = header.level;
  out[NAME_LENGTH_OFFSET - 2] = static_cast<uint8_t>(header.name.size());
  uint8_t* p = out + NAME_OFFSET - 2;
  // An empty container may give a null data pointer, which memcpy must not get even for a length
  // of 0; hence the test here and for the extra bytes.
  if (!header.name.empty()) std::memcpy(p, header.name.data(), header.name.size());
  p += header.name.size();
  if (!header.extra.empty()) std::memcpy(p, header.extra.data(), header.extra.size());
  p += header.extra.size();
  // p has now reached member offset H - 3. With a name of 8 bytes and no extra bytes H is 33, and
  // the CRC lies at 22 + 8 = 30.
  put16(p, header.dataCrc);
  p[2] = header.systemId;
  put16(p + 3, header.extensionSize);
}

}  // namespace

uint8_t headerChecksum(const uint8_t* headerBytes, size_t headerLength) {
  unsigned sum = 0;
  for (size_t i = 0; i < headerLength; ++i) sum += headerBytes[i];
  return static_cast<uint8_t>(sum);
}

// The order of the checks matters: each one makes the reads after it stay within bytes. Faults
// returned through fail() carry no header; those found after the fields are copied do.
HeaderParse MemberHeader::parse(std::span<const uint8_t> bytes) {
  HeaderParse result;
  auto fail = [&result](HeaderFault fault) {
    result.fault = fault;
    return result;
  };
  if (bytes.empty()) return fail(HeaderFault::Truncated);
  const size_t h = bytes[0];
  // Tested before the size, so that a lone 0 byte counts as the end of the archive and not as a
  // truncated header.
  if (h == 0) return fail(HeaderFault::EndOfArchive);
  if (bytes.size() < METHOD_OFFSET + 3) return fail(HeaderFault::Truncated);
  if (std::memcmp(bytes.data() + METHOD_OFFSET, "-lh", 3) != 0) {
    return fail(HeaderFault::NotMember);
  }
  if (bytes.size() <= LEVEL_OFFSET) return fail(HeaderFault::Truncated);
  // The level byte sits at the same place in every level; the rest of the layout follows it.
  result.level = bytes[LEVEL_OFFSET];
  if (result.level != LEVEL_VALUE) return fail(HeaderFault::Level);
  if (h < HEADER_FIXED_LENGTH) return fail(HeaderFault::TooShort);
  // The last byte read is at H + 1, the high byte of the extension size. As H is at least 25 here,
  // this also covers the fixed fields up to the name length at offset 21.
  if (bytes.size() < h + 2) return fail(HeaderFault::Truncated);
  const size_t n = bytes[NAME_LENGTH_OFFSET];
  // Keeps the name clear of the CRC and the length of extra from going negative: with H = 33 a
  // name of 8 bytes just fits, one of 9 does not.
  if (HEADER_FIXED_LENGTH + n > h) return fail(HeaderFault::NameTooLong);

  const uint8_t* p = bytes.data();
  MemberHeader header;
  std::memcpy(header.method.data(), p + METHOD_OFFSET, METHOD_LENGTH);
  header.packedSize = get32(p + PACKED_SIZE_OFFSET);
  header.originalSize = get32(p + ORIGINAL_SIZE_OFFSET);
  header.loadOffset = get16(p + LOAD_OFFSET_OFFSET);
  header.loadSegment = get16(p + LOAD_SEGMENT_OFFSET);
  header.attribute = p[ATTRIBUTE_OFFSET];
  header.level = p[LEVEL_OFFSET];
  header.name.assign(reinterpret_cast<const char*>(p + NAME_OFFSET), n);
  // The CRC field is found from H: whatever lies between the name and it is kept as it is.
  const size_t crcOffset = h - 3;
  // Holds H - 25 - N bytes, often none: H = 35 and N = 8 give two, at offsets 30 and 31, with the
  // CRC at 32.
  header.extra.assign(p + NAME_OFFSET + n, p + crcOffset);
  header.dataCrc = get16(p + crcOffset);
  header.systemId = p[h - 1];
  header.extensionSize = get16(p + h);
  header.storedSum = p[1];

  const bool sumRight = headerChecksum(p + 2, h) == header.storedSum;
  const bool methodKnown = header.isCompressed() || header.isStored();
  // Only the first fault in this order is reported, so a wrong sum hides an unknown method.
  // "-lh4-" counts as a Method fault here, although extractMember decodes it.
  result.fault = !sumRight                      ? HeaderFault::WrongSum
                 : header.extensionSize != 0 ? HeaderFault::ExtensionHeaders
                 : !methodKnown                 ? HeaderFault::Method
                                                : HeaderFault::None;
  result.header = std::move(header);
  return result;
}

bool MemberHeader::methodIs(const char* text) const {
  // The length is compared first, so that memcmp cannot read past the end of a shorter text.
  return std::strlen(text) == METHOD_LENGTH &&
         std::memcmp(method.data(), text, METHOD_LENGTH) == 0;
}

std::string MemberHeader::methodText() const {
  std::string text;
  // The method bytes may come straight from a file, so those outside printable ASCII become '?' in
  // messages.
  for (uint8_t c : method) text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return text;
}

uint8_t MemberHeader::computeSum() const {
  // The buffer below holds just the longest header length, so a header that does not fit must not
  // reach writeHeaderBytes.
  if (!fits()) return 0;
  std::array<uint8_t, MAX_HEADER_LENGTH> bytes{};
  writeHeaderBytes(*this, bytes.data());
  return headerChecksum(bytes.data(), headerLength());
}

bool MemberHeader::serializeTo(std::span<uint8_t> out) const {
  if (!fits() || out.size() < headerSize()) return false;
  out[0] = static_cast<uint8_t>(headerLength());
  writeHeaderBytes(*this, out.data() + 2);
  // The sum comes last because it is taken from the bytes just written; storedSum plays no part.
  out[1] = headerChecksum(out.data() + 2, headerLength());
  return true;
}

std::vector<uint8_t> MemberHeader::serialize() const {
  if (!fits()) return {};
  std::vector<uint8_t> bytes(headerSize());
  // Cannot fail: fits() was checked and the buffer has exactly headerSize() bytes.
  serializeTo(bytes);
  return bytes;
}

std::string describeFault(const HeaderParse& parse) {
  switch (parse.fault) {
    case HeaderFault::None:
      return "sound header";
    case HeaderFault::Truncated:
      return "truncated header";
    case HeaderFault::EndOfArchive:
      return "no member";
    case HeaderFault::NotMember:
      return "not an LZH member";
    case HeaderFault::Level:
      // Taken from the parse result itself, since a Level fault comes without a header.
      return "header level " + std::to_string(parse.level);
    case HeaderFault::TooShort:
      return "header too short";
    case HeaderFault::NameTooLong:
      return "name longer than its header";
    case HeaderFault::WrongSum:
      return "wrong header sum";
    case HeaderFault::ExtensionHeaders:
      return "extension headers";
    case HeaderFault::Method:
      return "method " + (parse.header ? parse.header->methodText() : std::string("unknown"));
  }
  return "unknown fault";
}

}  // namespace torva::lzh
