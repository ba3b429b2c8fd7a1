/*
 * Builds one archive member in memory from a block of bytes. The encode call checks the name and
 * size, obtains the context's encoder, keeps room for the header, then lets the match search pull
 * input through a source and push packed bytes through a sink that appends behind that room. The
 * codec context is the shared state: the source adds to its original size and CRC while encoding
 * runs, so a context can serve only one member at a time. Two small helpers parse a load address
 * and work out the ratio to print.
 */
#include "lzh/member_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "lzh/codec_context.h"
#include "lzh/crc16.h"
#include "lzh/encoder_state.h"
#include "lzh/hex_text.h"

namespace torva::lzh {
namespace {

// Input of the encoder: the bytes handed over feed the member's CRC and original size as they
// are taken, so that the output limit counts what the encoder has taken, not what exists.
class SpanSource final : public ByteSource {
 public:
  SpanSource(CodecContext& codec, std::span<const uint8_t> data) : codec_(codec), data_(data) {}
  size_t read(uint8_t* buffer, size_t n) override {
    // The position never passes the end of the data, so the subtraction cannot wrap; at the end
    // the count is 0.
    const size_t count = std::min(n, data_.size() - next_);
    if (count == 0) return 0;
    std::memcpy(buffer, data_.data() + next_, count);
    next_ += count;
    codec_.originalSize += static_cast<uint32_t>(count);
    codec_.crc.value = crcUpdateBlock(codec_.crc, codec_.crc.value, buffer, count);
    return count;
  }
  bool readsInPlace() const override { return true; }
  // Does the same bookkeeping as read() without the copy. The pointer leads into the caller's data
  // and is valid only as long as that is.
  const uint8_t* readInPlace(size_t n, size_t& count) override {
    count = std::min(n, data_.size() - next_);
    const uint8_t* bytes = data_.data() + next_;
    next_ += count;
    codec_.originalSize += static_cast<uint32_t>(count);
    codec_.crc.value = crcUpdateBlock(codec_.crc, codec_.crc.value, bytes, count);
    return bytes;
  }

 private:
  CodecContext& codec_;
  std::span<const uint8_t> data_;
  size_t next_ = 0;
};

class VectorByteSink final : public ByteSink {
 public:
  explicit VectorByteSink(std::vector<uint8_t>& out) : out_(out) {}
  void write(const uint8_t* bytes, size_t count) override {
    out_.insert(out_.end(), bytes, bytes + count);
  }

 private:
  std::vector<uint8_t>& out_;
};

// Creates the encoder on first use and keeps it in the context, which owns it; the caller gets a
// plain pointer, null when memory runs out.
EncoderState* obtainEncoder(CodecContext& codec) {
  if (!codec.encoder) {
    try {
      codec.encoder = std::make_unique<EncoderState>();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  // Set on every call, because a reused encoder would otherwise keep the processor setting of an
  // earlier member.
  codec.encoder->search.useProcessors(codec.processors);
  return codec.encoder.get();
}

}  // namespace

unsigned hexDigitValue(char c) { return hexDigit(c).value_or(0); }

LoadAddress parseLoadAddress(std::string_view text) {
  LoadAddress address;
  uint16_t value = 0;
  for (char c : text) {
    if (c == ':') {
      address.segment = value;
      value = 0;
    } else {
      // The cast keeps the low 16 bits, so "12345" gives 0x2345.
      value = static_cast<uint16_t>(value * 16 + hexDigitValue(c));
    }
  }
  address.offset = value;
  return address;
}

uint16_t compressionPerMille(uint32_t packedSize, uint32_t originalSize) {
  uint32_t a = packedSize;
  uint32_t b = originalSize;
  // Scales the quotient by 1000 in three steps of ten within 32 bits: the packed size is
  // multiplied while the product fits, otherwise the original size is divided. For 4567 of 10000,
  // a becomes 4567000 and (4567000 + 5000) / 10000 gives 457.
  for (int i = 0; i < 3; ++i) {
    if (a <= 0x19999999u) {
      a *= 10;
    } else {
      b /= 10;
    }
  }
  // Halving both keeps the quotient nearly the same and makes room for the rounding term in the
  // sum below.
  if (uint64_t{a} + b / 2 > 0xFFFFFFFFu) {
    a /= 2;
    b /= 2;
  }
  if (b == 0) return 0;
  return static_cast<uint16_t>((a + b / 2) / b);
}

EncodeResult encodeMember(CodecContext& codec, std::span<const uint8_t> data,
                          const MemberFields& fields, CodecSink& sink, bool progress) {
  EncodeResult result;
  MemberHeader& header = result.header;
  header.name = fields.name;
  header.loadSegment = fields.loadSegment;
  header.loadOffset = fields.loadOffset;
  if (!header.fits()) {
    result.error = CodecError::NameTooLong;
    return result;
  }
  // The header's size fields get 32-bit values, so this check keeps the casts below from losing
  // bits.
  if (data.size() > std::numeric_limits<uint32_t>::max()) {
    result.error = CodecError::TooLarge;
    return result;
  }
  EncoderState* encoder = obtainEncoder(codec);
  if (encoder == nullptr) {
    result.error = CodecError::OutOfMemory;
    return result;
  }
  if (progress) {
    std::string line = "Adding ";
    line += fields.name;
    line += ' ';
    sink.print(line);
  }

  // The header's place is kept; it is written once the sizes and the CRC are known. The packed
  // data never grows past the input, so the member never needs more than this.
  std::vector<uint8_t>& bytes = result.bytes;
  const size_t headerSize = header.headerSize();
  bytes.reserve(headerSize + data.size());
  bytes.resize(headerSize);

  // The source adds to the size and the CRC, so values left from an earlier member must be cleared
  // before encoding starts.
  codec.packedSize = 0;
  codec.originalSize = 0;
  codec.crc.value = 0;
  VectorByteSink out(bytes);
  SpanSource source(codec, data);
  encoder->blocks.start(out, codec.originalSize, sink);
  encoder->search.encodeSource(source, encoder->blocks, sink, progress);
  codec.packedSize = encoder->blocks.bits().packedSize();

  if (encoder->blocks.bits().incompressible()) {
    header.method[3] = '0';
    // Drops the packed bytes but keeps the header's room, then the input goes in unchanged.
    bytes.resize(headerSize);
    bytes.insert(bytes.end(), data.begin(), data.end());
    header.packedSize = static_cast<uint32_t>(data.size());
    header.originalSize = static_cast<uint32_t>(data.size());
    // Computed afresh over the whole input, so it does not depend on how much the source had
    // handed out.
    header.dataCrc = crcUpdateBlock(codec.crc, 0, data.data(), data.size());
  } else {
    header.packedSize = codec.packedSize;
    header.originalSize = codec.originalSize;
    header.dataCrc = codec.crc.value;
  }
  // The sum comes after the method, sizes and CRC are final, and serializing comes last so that
  // the written header carries it.
  header.storedSum = header.computeSum();
  header.serializeTo(bytes);

  const uint16_t ratio = compressionPerMille(header.packedSize, header.originalSize);
  if (progress) {
    char text[24];
    std::snprintf(text, sizeof text, " %u.%u%%\n", ratio / 10u, ratio % 10u);
    sink.print(text);
  }
  return result;
}

}  // namespace torva::lzh
