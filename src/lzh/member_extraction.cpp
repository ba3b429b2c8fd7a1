/*
 * Opens an archive, reads its first header and writes that member's data to the output file. The
 * codec context carries the state between the steps: the header sets the method and originalSize,
 * which the loop in extractMember counts down to 0 as it passes the data through the decoder's
 * window. The CRC table is built before the member is extracted, because extractMember resets only
 * the running value.
 */
#include "lzh/member_extraction.h"

#include <algorithm>
#include <cstring>

#include "lzh/codec_context.h"
#include "lzh/codec_fatal.h"
#include "lzh/decoder.h"
#include "platform/console.h"
#include "platform/file.h"

namespace torva::lzh {

namespace {

// Closes a codec stream on every way out, fatal errors included, so that the callers can delete
// or reuse the file at once.
class StreamCloser {
 public:
  explicit StreamCloser(platform::File& file) : file_(file) {}
  ~StreamCloser() { file_.close(); }
  StreamCloser(const StreamCloser&) = delete;
  StreamCloser& operator=(const StreamCloser&) = delete;

 private:
  platform::File& file_;
};

platform::File createOutput(const std::string& path) {
  auto file = platform::File::open(path, platform::OpenMode::Create);
  if (!file) codecFatal(UNABLE_TO_WRITE);
  return std::move(*file);
}

}  // namespace

void extractMember(CodecContext& codec, platform::Console& console, const std::string& outputPath) {
  // Created before the method is checked, so that an unknown method still leaves an empty file.
  codec.output = createOutput(outputPath);
  StreamCloser closeOutput(codec.output);
  codec.crc.value = 0;

  ComponentHeader& header = codec.header;
  const uint8_t digit = header.headerBytes[METHOD_DIGIT_INDEX];
  // With the digit blanked, one comparison with "-lh -" serves all three methods. The blank stays
  // in the header afterwards.
  header.headerBytes[METHOD_DIGIT_INDEX] = ' ';
  const bool accepted =
      (digit == '0' || digit == '4' || digit == '5') &&
      std::memcmp(header.headerBytes.data() + METHOD_INDEX, "-lh -", METHOD_LENGTH) == 0;
  if (!accepted) {
    console.errorf("Unknown method: %u\n", static_cast<unsigned>(digit));
  } else {
    codec.crc.value = 0;
    const bool stored = digit == '0';
    if (!stored) startDecoding(codec);
    uint8_t* window = codec.decoder.window.data();
    while (codec.originalSize > 0) {
      // The window is the buffer, so a round takes at most one window; n never exceeds
      // originalSize, so the subtraction below cannot wrap.
      size_t n = std::min<size_t>(codec.originalSize, WINDOW_SIZE);
      if (stored) {
        if (codec.archive.read(window, n) != n) codecFatal(CANT_READ);
      } else {
        decodeBytes(codec, n);
      }
      writeWithCrc(codec, window, n, codec.output);
      codec.originalSize -= static_cast<uint32_t>(n);
    }
  }
  // StreamCloser ignores the result of close(), so the file is closed here, where a failure can
  // still be made fatal.
  if (!codec.output.close()) codecFatal(UNABLE_TO_WRITE);
}

void extractFirstMember(CodecContext& codec, platform::Console& console,
                        const std::string& archivePath, const std::string& outputPath) {
  auto archive = platform::File::open(archivePath, platform::OpenMode::Read);
  if (!archive) codecFatal(CANT_READ);
  codec.archive = std::move(*archive);
  StreamCloser closeArchive(codec.archive);
  buildCrcTable(codec.crc);
  if (readComponentHeader(codec)) {
    extractMember(codec, console, outputPath);
  } else {
    // No member: the callers still find an (empty) output file.
    codec.output = createOutput(outputPath);
    if (!codec.output.close()) codecFatal(UNABLE_TO_WRITE);
  }
}

}  // namespace torva::lzh
