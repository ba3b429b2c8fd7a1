// The encoder from arbitrary data, through encodeMember: the member must decode back to the data
// with its CRC, and the parse spread over 2, 3 or 4 workers must write the serial member to the
// byte. The first input byte chooses the shape: below 0x80 the rest is the data as it is; from
// 0x80 the rest is laid out again and again, a little changed each time (bit 4), to a length of
// 72 KiB and more (bits 0 to 3), so that the workers' chunks (32 KiB at least) meet. Bits 5 and 6
// choose the workers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lzh/codec_context.h"
#include "lzh/codec_sink.h"
#include "lzh/encoder_state.h"
#include "lzh/member_decoder.h"
#include "lzh/member_encoder.h"

namespace {

using namespace torva;

constexpr size_t TILED_BASE = 72 * 1024;
constexpr size_t TILED_STEP = 4 * 1024;

class QuietSink final : public lzh::CodecSink {
 public:
  void print(std::string_view) override {}
  void printError(std::string_view) override {}
};

class Collected final : public lzh::DataSink {
 public:
  bool write(std::span<const uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return true;
  }
  std::vector<uint8_t> data;
};

std::vector<uint8_t> shapedData(const uint8_t* bytes, size_t size) {
  if (size == 0) return {};
  const uint8_t shape = bytes[0];
  std::vector<uint8_t> data(bytes + 1, bytes + size);
  if (shape < 0x80 || data.empty()) return data;
  // Each copy differs from the one before in one byte of every 61 (a running count), so that the
  // parse meets long matches that break at places the workers do not share.
  const size_t length = TILED_BASE + (shape & 0x0F) * TILED_STEP;
  std::vector<uint8_t> tiled(length);
  for (size_t i = 0; i < length; ++i) {
    const size_t copy = i / data.size();
    uint8_t byte = data[i % data.size()];
    if ((shape & 0x10) != 0 && (i % 61) == copy % 61) byte = static_cast<uint8_t>(byte + copy);
    tiled[i] = byte;
  }
  return tiled;
}

// A codec whose search takes `workers` (1: serial) for any input and any chunk it may cut.
std::unique_ptr<lzh::CodecContext> codecWith(unsigned workers) {
  auto codec = std::make_unique<lzh::CodecContext>();
  codec->processors = 16;
  codec->encoder = std::make_unique<lzh::EncoderState>();
  codec->encoder->search.setParallelism(workers, 0, 0);
  return codec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const auto serial = codecWith(1);
  static const auto decoding = std::make_unique<lzh::CodecContext>();
  static const std::unique_ptr<lzh::CodecContext> spread[] = {codecWith(2), codecWith(3),
                                                              codecWith(4)};
  const std::vector<uint8_t> data = shapedData(bytes, size);
  const lzh::MemberFields fields{"data.bin", 0x4012, 0};
  QuietSink console;

  const lzh::EncodeResult encoded = lzh::encodeMember(*serial, data, fields, console, false);
  fuzz::require(encoded.ok(), "the encoder failed on data it can hold");
  fuzz::require(encoded.header.originalSize == data.size(), "a header with the wrong size");

  std::vector<uint8_t> member = encoded.bytes;
  member.push_back(0);  // the end byte of a one-member archive
  Collected decoded;
  lzh::DecodeOptions options;  // the data must lie within the packed size
  const lzh::DecodeResult result = lzh::decodeMember(*decoding, member, decoded, options);
  fuzz::require(result.ok() && result.complete, "the member does not decode");
  fuzz::require(decoded.data == data, "the member decodes to other data");
  fuzz::require(result.crcMatches(), "the member's CRC is not its data's");

  // Spreading the parse only chooses the way: the member stays the serial one, bit for bit.
  const unsigned choice = size > 0 ? ((bytes[0] >> 5) & 3u) % 3 : 0;
  lzh::CodecContext& codec = *spread[choice];
  const lzh::EncodeResult parallel = lzh::encodeMember(codec, data, fields, console, false);
  fuzz::require(parallel.ok(), "the spread encoder failed");
  fuzz::require(parallel.bytes == encoded.bytes, "the spread parse wrote another member");
  return 0;
}
