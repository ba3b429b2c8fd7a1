// Member decoding from arbitrary bytes, in memory: the decoder must end in a result or a codec
// error, never in a crash, a hang or a read outside the bytes it is given. What it reports must
// hold together, and a header it reads must serialize back to the bytes it came from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "lzh/codec_context.h"
#include "lzh/member_decoder.h"
#include "lzh/member_header.h"

namespace {

// Counts the data and keeps its head; stops a decode that runs on past the limit.
class HeadSink final : public torva::lzh::DataSink {
 public:
  bool write(std::span<const uint8_t> bytes) override {
    total += bytes.size();
    largest = std::max(largest, bytes.size());
    return total <= torva::fuzz::FILE_SIZE_LIMIT;
  }
  uint64_t total = 0;
  size_t largest = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torva;
  // A copy of exactly the input's size, so that the sanitizers catch any read past it.
  const std::vector<uint8_t> bytes(data, data + size);
  static const auto codec = std::make_unique<lzh::CodecContext>();

  const lzh::HeaderParse parsed = lzh::MemberHeader::parse(bytes);
  if (parsed.header) {
    const std::vector<uint8_t> again = parsed.header->serialize();
    fuzz::require(again.size() == parsed.header->headerSize() && again.size() <= size,
                  "a parsed header of the wrong size");
    fuzz::require(std::equal(again.begin() + 2, again.end(), bytes.begin() + 2) &&
                      again[0] == bytes[0],
                  "a parsed header that does not serialize to its bytes");
    fuzz::require(parsed.header->sumIsRight() == (again[1] == bytes[1]),
                  "a header sum check that disagrees with the bytes");
  }

  for (const bool stop : {true, false}) {
    HeadSink sink;
    lzh::DecodeOptions options;
    options.stopPastData = stop;
    const lzh::DecodeResult result = lzh::decodeMember(*codec, bytes, sink, options);
    fuzz::require(result.produced == sink.total || result.error == lzh::CodecError::OutputFailed,
                  "produced bytes that the sink did not see");
    fuzz::require(sink.largest <= 8192, "a piece larger than the window");
    if (result.complete) {
      fuzz::require(result.header && result.produced == result.header->originalSize,
                    "a complete decode of the wrong size");
    }
    if (stop && result.ok()) fuzz::require(!result.pastData, "went past the data unstopped");
  }
  return 0;
}
