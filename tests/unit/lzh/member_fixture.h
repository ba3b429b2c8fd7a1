// Fixtures for the reading side's tests: hand-built -lh5- streams, level-1 member archives, and
// raw streams compressed by the jlha peer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lzh/codec_context.h"
#include "lzh/member_decoder.h"
#include "support/tool_runner.h"

namespace torva::lzh::fixture {

using Bytes = std::vector<uint8_t>;

// Collects bits most significant first, the order the decoder reads them.
class BitPacker {
 public:
  void put(uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  // A code length in the small-list form: 3 bits below 7, else 111, L - 7 ones and a zero.
  void putLength(unsigned length) {
    if (length < 7) return put(length, 3);
    put(7, 3);
    for (unsigned i = 7; i < length; ++i) put(1, 1);
    put(0, 1);
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t used_ = 0;
};

// Canonical codes for a list of lengths: shorter codes first, rising with the symbol.
inline std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size(), 0);
  uint32_t code = 0;
  for (unsigned length = 1; length <= 16; ++length) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == length) codes[s] = code++;
    }
    code <<= 1;
  }
  return codes;
}

// One -lh5- block with explicit codes. The code-length code gives all 19 symbols a length
// (0-12: 4 bits, 13-18: 5 bits) and codes every literal/length length one by one, zeros too.
struct Block {
  std::vector<uint8_t> symbolLengths = std::vector<uint8_t>(510, 0);
  std::vector<uint8_t> distanceLengths = std::vector<uint8_t>(14, 0);
  uint32_t sizeField = 0;  // written as is (0 stands for 65536 symbols)

  void writeHeader(BitPacker& out) const {
    std::vector<uint8_t> lengthCode(19, 4);
    for (int s = 13; s < 19; ++s) lengthCode[s] = 5;
    out.put(sizeField, 16);
    out.put(19, 5);
    for (int i = 0; i < 19; ++i) {
      out.putLength(lengthCode[i]);
      if (i == 2) out.put(0, 2);
    }
    auto lengthCodes = canonicalCodes(lengthCode);
    out.put(510, 9);
    for (uint8_t length : symbolLengths) {
      unsigned symbol = length == 0 ? 0 : length + 2u;
      out.put(lengthCodes[symbol], lengthCode[symbol]);
    }
    out.put(14, 4);
    for (uint8_t length : distanceLengths) out.putLength(length);
  }
  void putSymbol(BitPacker& out, unsigned symbol) const {
    auto codes = canonicalCodes(symbolLengths);
    ASSERT_NE(symbolLengths[symbol], 0) << symbol;
    out.put(codes[symbol], symbolLengths[symbol]);
  }
  // A copy of `length` bytes from distance value `distance`.
  void putCopy(BitPacker& out, unsigned length, unsigned distance) const {
    putSymbol(out, length + 253);
    auto codes = canonicalCodes(distanceLengths);
    unsigned code = 0;
    while (code < 14 && (distance >> code) != 0) ++code;  // bit width of distance
    ASSERT_NE(distanceLengths[code], 0) << code;
    out.put(codes[code], distanceLengths[code]);
    if (code > 1) out.put(distance - (1u << (code - 1)), code - 1);
  }
};

// A block whose literal/length code covers all 510 symbols (2 with 8 bits, 508 with 9) and
// whose distance code covers all 14 distance codes (2 with 3 bits, 12 with 4).
inline Block fullBlock(uint32_t sizeField) {
  Block block;
  block.sizeField = sizeField;
  for (size_t s = 0; s < 510; ++s) block.symbolLengths[s] = s < 2 ? 8 : 9;
  for (size_t d = 0; d < 14; ++d) block.distanceLengths[d] = d < 2 ? 3 : 4;
  return block;
}

// CRC-16 bit by bit, independent of the table.
inline uint16_t referenceCrc(const Bytes& data) {
  uint16_t crc = 0;
  for (uint8_t byte : data) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

inline void putLe(Bytes& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A one-member archive with a level-1 header around `data`, followed by the end byte.
inline Bytes memberArchive(const std::string& method, const Bytes& data, uint32_t originalSize,
                           uint16_t crc = 0, const std::string& name = "TEST.BIN") {
  Bytes header;  // the H bytes after the checksum byte
  header.insert(header.end(), method.begin(), method.end());
  putLe(header, static_cast<uint32_t>(data.size()), 4);
  putLe(header, originalSize, 4);
  putLe(header, 0x0000, 2);  // load offset
  putLe(header, 0x4001, 2);  // load segment
  header.push_back(0x20);
  header.push_back(0x01);
  header.push_back(static_cast<uint8_t>(name.size()));
  header.insert(header.end(), name.begin(), name.end());
  putLe(header, crc, 2);
  header.push_back(0x20);
  putLe(header, 0, 2);
  uint8_t sum = 0;
  for (uint8_t b : header) sum = static_cast<uint8_t>(sum + b);
  Bytes out{static_cast<uint8_t>(header.size()), sum};
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0);
  return out;
}

// Deterministic bytes of a given kind, for round trips.
inline Bytes sampleData(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Text-like runs with repeats, so that the peer's output uses copies of all lengths.
    out[i] = (x >> 28) < 4 && i > 300 ? out[i - 1 - ((x >> 8) % 300)] : 'a' + (x >> 16) % 26;
  }
  return out;
}

// A fresh context whose bit reader takes its bytes from `bytes` (held with it).
struct ReadingContext : CodecContext {
  Bytes bytes;
};

inline std::unique_ptr<ReadingContext> readingContext(const Bytes& bytes) {
  auto codec = std::make_unique<ReadingContext>();
  codec->bytes = bytes;
  codec->packedData = codec->bytes.data();
  codec->packedAvailable = codec->bytes.size();
  return codec;
}

// Decodes the first member of an archive held in memory as the tool's extraction does: bits
// past the packed data read as padding instead of ending the decode.
struct Extraction {
  Bytes output;
  DecodeResult result;
  CodecError error = CodecError::None;
  std::string fatal;  // the message of an error that ends the tool's run ("" for none)
};

inline Extraction extract(const Bytes& archive, bool stopPastData = false) {
  auto codec = std::make_unique<CodecContext>();
  Extraction extraction;
  DecodeOptions options;
  options.stopPastData = stopPastData;
  extraction.result = decodeMember(*codec, archive, extraction.output, options);
  extraction.error = extraction.result.error;
  if (!extraction.result.ok() && extraction.error != CodecError::UnknownMethod) {
    extraction.fatal = codecErrorMessage(extraction.error);
  }
  return extraction;
}

// The method ("-lh5-", or "-lh0-" where jlha stores) and raw data that jlha makes of `input`,
// whatever header level it writes.
struct PeerMember {
  std::string method;
  Bytes data;
};

inline PeerMember jlhaMember(const Bytes& input) {
  testing::ScratchDir dir;
  dir.write("in.bin", input);
  testing::ToolRun run = testing::runShell(dir, "jlha a out.lzh in.bin");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  Bytes archive = dir.read("out.lzh");
  EXPECT_GE(archive.size(), 22u);
  if (archive.size() < 22) return {};
  std::string method(archive.begin() + 2, archive.begin() + 7);
  auto le = [&](size_t at, int width) {
    uint32_t v = 0;
    for (int i = width; i-- > 0;) v = (v << 8) | archive.at(at + i);
    return v;
  };
  uint32_t packed = le(7, 4);
  size_t dataStart = 0;
  switch (archive[20]) {
    case 0:
      dataStart = archive[0] + 2u;
      break;
    case 1: {  // extension headers count towards the packed size
      dataStart = archive[0] + 2u;
      for (uint32_t next = le(dataStart - 2, 2); next != 0; next = le(dataStart - 2, 2)) {
        dataStart += next;
        packed -= next;
      }
      break;
    }
    case 2:
      dataStart = le(0, 2);
      break;
    default:
      ADD_FAILURE() << "header level " << int{archive[20]};
      return {};
  }
  return {method, Bytes(archive.begin() + dataStart, archive.begin() + dataStart + packed)};
}

}  // namespace torva::lzh::fixture
