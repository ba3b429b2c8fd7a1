#include "lzh/member_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lzh/codec_context.h"
#include "lzh/codec_fatal.h"
#include "lzh/crc16.h"
#include "lzh/encoder_state.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"

namespace torva::lzh {
namespace {

constexpr const char* METHOD_COMPRESSED = "-lh5-";
constexpr const char* TEMPORARY_PREFIX = "torva-member-";

// Input of the encoder: the file is read in large chunks, and the bytes handed to the encoder
// feed the member's CRC and originalSize as they are handed over, so that the output limit
// counts what the encoder has taken, not what was read ahead.
class SourceReader final : public ByteSource {
 public:
  SourceReader(CodecContext& codec, EncoderState& encoder) : codec_(codec), encoder_(encoder) {}
  size_t read(uint8_t* buffer, size_t n) override {
    size_t count = 0;
    while (count < n) {
      if (next_ == end_) {
        end_ = codec_.source.read(encoder_.readBuffer, READ_CHUNK_SIZE);
        next_ = 0;
        if (end_ == 0) break;
      }
      const size_t part = std::min(n - count, end_ - next_);
      std::memcpy(buffer + count, encoder_.readBuffer + next_, part);
      next_ += part;
      count += part;
    }
    codec_.originalSize += static_cast<uint32_t>(count);
    codec_.crc.value = crcUpdateBlock(codec_.crc, codec_.crc.value, buffer, count);
    return count;
  }

 private:
  CodecContext& codec_;
  EncoderState& encoder_;
  size_t next_ = 0;
  size_t end_ = 0;
};

// Output of the bit writer: the archive being written. A failed write shows in the stream's
// error state, which is checked before the file is closed.
class OutputSink final : public ByteSink {
 public:
  explicit OutputSink(platform::File& output) : output_(output) {}
  void write(const uint8_t* bytes, size_t count) override {
    if (output_.write(bytes, count) != count) failed = true;
  }
  bool failed = false;

 private:
  platform::File& output_;
};

// Closes the streams of one archive on every way out, fatal errors included.
struct StreamCloser {
  explicit StreamCloser(CodecContext& codec) : codec_(codec) {}
  ~StreamCloser() {
    if (codec_.source.isOpen()) codec_.source.close();
    if (codec_.output.isOpen()) codec_.output.close();
  }
  StreamCloser(const StreamCloser&) = delete;
  StreamCloser& operator=(const StreamCloser&) = delete;

 private:
  CodecContext& codec_;
};

EncoderState& obtainEncoder(CodecContext& codec) {
  if (!codec.encoder) {
    try {
      codec.encoder = std::make_unique<EncoderState>();
    } catch (const std::bad_alloc&) {
      codecFatal("Out of memory.");
    }
  }
  return *codec.encoder;
}

}  // namespace

unsigned hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return 0;
}

LoadAddress parseLoadAddress(std::string_view text) {
  LoadAddress address;
  uint16_t value = 0;
  for (char c : text) {
    if (c == ':') {
      address.segment = value;
      value = 0;
    } else {
      value = static_cast<uint16_t>(value * 16 + hexDigitValue(c));
    }
  }
  address.offset = value;
  return address;
}

uint16_t compressionPerMille(uint32_t packedSize, uint32_t originalSize) {
  uint32_t a = packedSize;
  uint32_t b = originalSize;
  for (int i = 0; i < 3; ++i) {
    if (a <= 0x19999999u) {
      a *= 10;
    } else {
      b /= 10;
    }
  }
  if (uint64_t{a} + b / 2 > 0xFFFFFFFFu) {
    a /= 2;
    b /= 2;
  }
  if (b == 0) return 0;
  return static_cast<uint16_t>((a + b / 2) / b);
}

void storeUncompressed(CodecContext& codec, EncoderState& encoder) {
  codec.originalSize = 0;
  codec.crc.value = 0;
  for (;;) {
    const size_t count = codec.source.read(encoder.storeBuffer, STORE_CHUNK_SIZE);
    if (count == 0) break;
    writeWithCrc(codec, encoder.storeBuffer, count, codec.output);
    codec.originalSize += static_cast<uint32_t>(count);
  }
  codec.packedSize = codec.originalSize;
}

bool createMember(CodecContext& codec, EncoderState& encoder, platform::Console& console,
                  const std::string& fileName, const std::string& storedName, bool progress) {
  std::optional<platform::File> source = platform::File::open(fileName, platform::OpenMode::Read);
  if (!source) {
    console.errorf("Can't open %s\n", fileName.c_str());
    return false;
  }
  codec.source = std::move(*source);
  if (progress) console.printf("Adding %s ", storedName.c_str());

  ComponentHeader& header = encoder.header;
  const uint64_t memberStart = codec.output.tell();
  const size_t nameLength = storedName.size();
  header.headerLength = static_cast<uint8_t>(nameLength + HEADER_FIXED_LENGTH);
  std::memcpy(header.headerBytes.data() + METHOD_INDEX, METHOD_COMPRESSED, METHOD_LENGTH);
  header.headerBytes[NAME_LENGTH_INDEX] = static_cast<uint8_t>(nameLength);
  std::memcpy(header.headerBytes.data() + NAME_INDEX, storedName.data(), nameLength);
  // A placeholder of the final header's size; every field is rewritten below.
  writeComponentHeader(codec, header);
  const uint64_t dataStart = codec.output.tell();

  codec.packedSize = 0;
  codec.originalSize = 0;
  codec.crc.value = 0;
  OutputSink sink(codec.output);
  SourceReader reader(codec, encoder);
  encoder.blocks.start(sink, codec.originalSize, console);
  encoder.search.encodeSource(reader, encoder.blocks, console, progress);
  codec.packedSize = encoder.blocks.bits().packedSize();
  if (sink.failed) codecFatal("Can't write");

  if (encoder.blocks.bits().incompressible()) {
    // The encoder never wrote more bytes than it read, so the stored copy covers all of them.
    header.headerBytes[METHOD_INDEX + METHOD_DIGIT_INDEX] = '0';
    if (!codec.source.seek(0) || !codec.output.seek(dataStart)) codecFatal("Can't write");
    storeUncompressed(codec, encoder);
  }
  // A read error must not pass for the end of the file: the member would lose data.
  if (codec.source.failed()) codecFatal(CANT_READ);
  header.dataCrc = codec.crc.value;
  codec.source.close();

  putLittleEndian(header, PACKED_SIZE_INDEX, 4, codec.packedSize);
  putLittleEndian(header, ORIGINAL_SIZE_INDEX, 4, codec.originalSize);
  putLittleEndian(header, LOAD_OFFSET_INDEX, 2, encoder.loadOffset);
  putLittleEndian(header, LOAD_SEGMENT_INDEX, 2, encoder.loadSegment);
  header.headerBytes[ATTRIBUTE_INDEX] = ATTRIBUTE_VALUE;
  header.headerBytes[LEVEL_INDEX] = LEVEL_VALUE;
  const size_t h = header.headerLength;
  header.headerBytes[h - 3] = SYSTEM_IDENTIFIER;
  putLittleEndian(header, h - 2, 2, 0);

  if (!codec.output.seek(memberStart)) codecFatal("Can't write");
  writeComponentHeader(codec, header);
  if (!codec.output.seek(dataStart + codec.packedSize)) codecFatal("Can't write");

  const uint16_t ratio = compressionPerMille(codec.packedSize, codec.originalSize);
  if (progress) console.printf(" %d.%d%%\n", ratio / 10, ratio % 10);
  return true;
}

bool writeMemberArchive(CodecContext& codec, platform::Console& console, std::string& fileName,
                        bool progress, const std::string* storedName,
                        const std::string& loadAddressText, const std::string& archivePath) {
  const std::string name = storedName != nullptr ? *storedName : fileName;
  // The header length is one byte: 25 bytes besides the name.
  if (name.size() > MAX_NAME_LENGTH) {
    codecFatal("Name too long (at most 230 characters): " + name);
  }
  EncoderState& encoder = obtainEncoder(codec);

  // The archive is built beside its final place, so that the rename stays on one file system.
  std::optional<std::string> temporaryName =
      platform::createFreshFile(platform::directoryOf(archivePath), TEMPORARY_PREFIX);
  if (!temporaryName) codecFatal("Can't open temporary file");
  platform::TempFileGuard temporary(*temporaryName);
  StreamCloser closer(codec);
  std::optional<platform::File> output =
      platform::File::open(*temporaryName, platform::OpenMode::Create);
  if (!output) codecFatal("Can't open temporary file");
  codec.output = std::move(*output);

  buildCrcTable(codec.crc);
  const LoadAddress address = parseLoadAddress(loadAddressText);
  encoder.loadSegment = address.segment;
  encoder.loadOffset = address.offset;

  if (!createMember(codec, encoder, console, fileName, name, progress)) {
    fileName.clear();
    return false;
  }
  const bool endWritten = codec.output.writeByte(0);
  const bool writeFailed = !endWritten || codec.output.failed();
  if (!codec.output.close() || writeFailed) codecFatal("Can't write");
  // The rename replaces the old archive in one step; a failure would leave a stale member for the
  // caller to read back, so it ends the run.
  if (!platform::renameFile(*temporaryName, archivePath)) codecFatal("Can't write " + archivePath);
  temporary.keep();
  return true;
}

}  // namespace torva::lzh
