#include "lzh/member_decoder.h"

#include <algorithm>
#include <cstring>

#include "lzh/bit_reader.h"
#include "lzh/codec_context.h"
#include "lzh/crc16.h"
#include "lzh/decoder.h"

namespace torva::lzh {
namespace {

// Takes the header; false when decoding cannot start (the result says why).
bool readHeader(std::span<const uint8_t> member, DecodeResult& result) {
  if (member.size() > METHOD_OFFSET + 3) result.methodDigit = member[METHOD_OFFSET + 3];
  HeaderParse parsed = MemberHeader::parse(member);
  result.headerFault = parsed.fault;
  result.header = std::move(parsed.header);
  switch (parsed.fault) {
    case HeaderFault::None:
    case HeaderFault::ExtensionHeaders:
      return true;
    case HeaderFault::EndOfArchive:
      result.noMember = true;
      return false;
    case HeaderFault::Truncated:
      result.error = CodecError::Truncated;
      return false;
    case HeaderFault::WrongSum:
      result.error = CodecError::HeaderSum;
      return false;
    case HeaderFault::NotMember:
      result.error = CodecError::UnknownMethod;
      return false;
    case HeaderFault::Method:
      if (result.header->methodIs("-lh4-")) return true;
      result.error = CodecError::UnknownMethod;
      return false;
    case HeaderFault::Level:
    case HeaderFault::TooShort:
    case HeaderFault::NameTooLong:
      result.error = CodecError::BadHeader;
      return false;
  }
  return false;
}

// Hands one piece to the sink and the CRC; false when the sink refuses it.
bool deliver(CodecContext& codec, const uint8_t* bytes, size_t n, DataSink& out,
             DecodeResult& result) {
  if (n == 0) return true;
  if (!out.write(std::span<const uint8_t>(bytes, n))) {
    result.error = CodecError::OutputFailed;
    return false;
  }
  result.computedCrc = crcUpdateBlock(codec.crc, result.computedCrc, bytes, n);
  result.produced += n;
  return true;
}

void decodeStored(CodecContext& codec, std::span<const uint8_t> data, uint64_t wanted,
                  const MemberHeader& header, DataSink& out, const DecodeOptions& options,
                  DecodeResult& result) {
  // The stored bytes are those the original size counts; in the bytes given, the packed data
  // (or, without the stop, whatever follows it) must hold them.
  const uint64_t readable =
      options.stopPastData ? std::min<uint64_t>(header.packedSize, data.size()) : data.size();
  uint64_t at = 0;
  uint64_t left = header.originalSize;
  while (left > 0 && result.produced < wanted) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, WINDOW_SIZE));
    if (at + n > header.packedSize) result.pastData = true;
    if (at + n > readable) {
      result.error = options.stopPastData ? CodecError::PastData : CodecError::Truncated;
      return;
    }
    const size_t give = static_cast<size_t>(std::min<uint64_t>(n, wanted - result.produced));
    if (!deliver(codec, data.data() + at, give, out, result)) return;
    at += n;
    left -= n;
  }
  result.complete = left == 0;
}

void decodeCompressed(CodecContext& codec, std::span<const uint8_t> data, uint64_t wanted,
                      const MemberHeader& header, DataSink& out, const DecodeOptions& options,
                      DecodeResult& result) {
  codec.packedSize = header.packedSize;
  codec.originalSize = header.originalSize;
  codec.packedData = data.data();
  codec.packedAvailable = data.size();
  codec.error = CodecError::None;
  startDecoding(codec);
  const uint64_t dataBits = codec.bits.dataBytes * 8;
  uint32_t left = header.originalSize;
  while (left > 0 && result.produced < wanted) {
    // Every piece but the last is a whole window, as decodeBytes needs.
    const size_t n = std::min<size_t>(left, WINDOW_SIZE);
    decodeBytes(codec, n);
    if (codec.error != CodecError::None) {
      result.error = codec.error;
      return;
    }
    if (bitsConsumed(codec.bits) > dataBits) {
      result.pastData = true;
      if (options.stopPastData) {
        result.error = CodecError::PastData;
        return;
      }
    }
    const size_t give = static_cast<size_t>(std::min<uint64_t>(n, wanted - result.produced));
    if (!deliver(codec, codec.decoder.piece(), give, out, result)) return;
    left -= static_cast<uint32_t>(n);
  }
  result.complete = left == 0;
}

}  // namespace

DecodeResult decodeMember(CodecContext& codec, std::span<const uint8_t> member, DataSink& out,
                          const DecodeOptions& options) {
  DecodeResult result;
  if (!readHeader(member, result)) return result;
  const MemberHeader& header = *result.header;
  const std::span<const uint8_t> data = member.subspan(header.headerSize());
  const uint64_t wanted = std::min<uint64_t>(options.limit, header.originalSize);
  // Every code is at least one bit long and none gives more than the longest match; stored data
  // is the packed data itself.
  const uint64_t packed = std::min<uint64_t>(header.packedSize, data.size());
  out.expect(std::min(wanted, header.isStored() ? packed : packed * 8 * LONGEST_MATCH));
  if (header.isStored()) {
    decodeStored(codec, data, wanted, header, out, options, result);
  } else {
    decodeCompressed(codec, data, wanted, header, out, options, result);
    // The context keeps nothing that points into the caller's bytes.
    codec.packedData = nullptr;
    codec.packedAvailable = 0;
  }
  return result;
}

DecodeResult decodeMember(CodecContext& codec, std::span<const uint8_t> member,
                          std::vector<uint8_t>& out, const DecodeOptions& options) {
  VectorSink sink(out);
  return decodeMember(codec, member, sink, options);
}

}  // namespace torva::lzh
