#include "image/member_files.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "image/option_table.h"
#include "lzh/codec_context.h"
#include "lzh/codec_fatal.h"
#include "lzh/member_encoder.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"

namespace torva::image {
namespace {

constexpr const char* TEMPORARY_PREFIX = "torva-member-";
constexpr size_t READ_CHUNK = 65536;
constexpr uint64_t MAX_MEMBER_DATA = 0xFFFFFFFF;

[[noreturn]] void fatal(lzh::CodecError error) { lzh::codecFatal(lzh::codecErrorMessage(error)); }

// Reads the file from its position until its end or until `limit` bytes; false on a read error.
bool readUpTo(platform::File& file, std::vector<uint8_t>& bytes, uint64_t limit) {
  while (bytes.size() < limit) {
    const size_t at = bytes.size();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(READ_CHUNK, limit - at));
    bytes.resize(at + want);
    const size_t got = file.read(bytes.data() + at, want);
    bytes.resize(at + got);
    if (got < want) break;
  }
  return !file.failed();
}

// The bytes of an archive that decoding its first member can use: the header and as much as
// the header's sizes name (no more, so that a huge claim reads no more than the file holds).
std::vector<uint8_t> readArchive(platform::File& file) {
  std::vector<uint8_t> bytes;
  if (!readUpTo(file, bytes, 2 + lzh::MAX_HEADER_LENGTH)) return bytes;
  const lzh::HeaderParse parsed = lzh::MemberHeader::parse(bytes);
  if (!parsed.header) return bytes;
  const lzh::MemberHeader& header = *parsed.header;
  // A stored member is read by its original size, a compressed one by its packed size.
  const uint64_t data =
      header.isStored() ? std::max(header.packedSize, header.originalSize) : header.packedSize;
  readUpTo(file, bytes, header.headerSize() + data);
  return bytes;
}

// The decoded data into the output file, which is created at the first byte (or at the end):
// a header that cannot be read leaves any earlier output file alone, as it always did.
class LazyFileSink final : public lzh::DataSink {
 public:
  explicit LazyFileSink(const std::string& path) : path_(path) {}
  bool write(std::span<const uint8_t> bytes) override {
    return create() && file_->write(bytes.data(), bytes.size()) == bytes.size();
  }
  bool create() {
    if (!file_) {
      file_ = platform::File::open(path_, platform::OpenMode::Create);
      if (!file_) return false;
    }
    return true;
  }
  bool close() { return file_ && file_->close(); }

 private:
  const std::string& path_;
  std::optional<platform::File> file_;
};

}  // namespace

void ConsoleSink::print(std::string_view text) { console_.print(text); }
void ConsoleSink::printError(std::string_view text) { console_.printError(text); }

lzh::DecodeResult extractFirstMember(lzh::CodecContext& codec, platform::Console& console,
                                     const std::string& archivePath, const std::string& outputPath,
                                     const lzh::DecodeOptions& options) {
  std::vector<uint8_t> bytes;
  {
    std::optional<platform::File> archive =
        platform::File::open(archivePath, platform::OpenMode::Read);
    if (!archive) fatal(lzh::CodecError::Truncated);
    bytes = readArchive(*archive);
  }
  LazyFileSink sink(outputPath);
  lzh::DecodeResult result = lzh::decodeMember(codec, bytes, sink, options);
  const bool headerRead = result.header && result.error != lzh::CodecError::HeaderSum;
  if (!result.ok() && !headerRead && result.error != lzh::CodecError::UnknownMethod) {
    fatal(result.error);
  }
  if (!sink.create()) fatal(lzh::CodecError::OutputFailed);
  if (result.error == lzh::CodecError::UnknownMethod) {
    console.errorf("Unknown method: %u\n", static_cast<unsigned>(result.methodDigit));
  }
  const bool closed = sink.close();
  if (!result.ok() && result.error != lzh::CodecError::UnknownMethod) fatal(result.error);
  if (!closed) fatal(lzh::CodecError::OutputFailed);
  return result;
}

lzh::DecodeResult decodeMemberBytes(lzh::CodecContext& codec, platform::Console& console,
                                    std::span<const uint8_t> member, lzh::DataSink& out,
                                    const lzh::DecodeOptions& options) {
  lzh::DecodeResult result = lzh::decodeMember(codec, member, out, options);
  if (result.error == lzh::CodecError::UnknownMethod) {
    console.errorf("Unknown method: %u\n", static_cast<unsigned>(result.methodDigit));
    return result;
  }
  if (!result.ok()) fatal(result.error);
  return result;
}

std::optional<std::string> damagedDataWarning(std::string_view component,
                                              const lzh::DecodeResult& result) {
  if (result.crcMatches()) return std::nullopt;
  // A /ros component is stored with the bytes that lay in the image where its CRC field is: it
  // carries no CRC to check.
  if (result.complete && result.header && result.header->isStored() &&
      result.header->loadSegment == optionRow(OptionKind::Ros).typeCode) {
    return std::nullopt;
  }
  const std::string name(component);
  if (!result.complete) {
    return platform::formatText("WARNING : %s could not be decoded whole.", name.c_str());
  }
  return platform::formatText("WARNING : CRC error in %s: data %04Xh, header %04Xh.", name.c_str(),
                              static_cast<unsigned>(result.computedCrc),
                              static_cast<unsigned>(result.headerCrc()));
}

bool writeMemberArchive(lzh::CodecContext& codec, platform::Console& console, std::string& fileName,
                        bool progress, const std::string* storedName,
                        const std::string& loadAddressText, const std::string& archivePath) {
  const std::string name = storedName != nullptr ? *storedName : fileName;
  if (name.size() > lzh::MAX_NAME_LENGTH) {
    lzh::codecFatal(lzh::codecErrorMessage(lzh::CodecError::NameTooLong) + ": " + name);
  }

  // The archive is built beside its final place, so that the rename stays on one file system.
  std::optional<std::string> temporaryName =
      platform::createFreshFile(platform::directoryOf(archivePath), TEMPORARY_PREFIX);
  if (!temporaryName) lzh::codecFatal("Can't open temporary file");
  platform::TempFileGuard temporary(*temporaryName);

  std::vector<uint8_t> data;
  {
    std::optional<platform::File> source = platform::File::open(fileName, platform::OpenMode::Read);
    if (!source) {
      console.errorf("Can't open %s\n", fileName.c_str());
      fileName.clear();
      return false;
    }
    // A read error must not pass for the end of the file: the member would lose data. The sizes
    // are 32-bit, so reading stops one byte past what a member can hold.
    if (!readUpTo(*source, data, MAX_MEMBER_DATA + 1)) fatal(lzh::CodecError::Truncated);
    if (data.size() > MAX_MEMBER_DATA) fatal(lzh::CodecError::TooLarge);
  }

  const lzh::LoadAddress address = lzh::parseLoadAddress(loadAddressText);
  lzh::MemberFields fields{name, address.segment, address.offset};
  ConsoleSink sink(console);
  const lzh::EncodeResult encoded = lzh::encodeMember(codec, data, fields, sink, progress);
  if (!encoded.ok()) fatal(encoded.error);

  std::optional<platform::File> output =
      platform::File::open(*temporaryName, platform::OpenMode::Create);
  if (!output) lzh::codecFatal("Can't open temporary file");
  if (output->write(encoded.bytes.data(), encoded.bytes.size()) != encoded.bytes.size()) {
    // As the streamed writer said it: stored data that cannot be written is "Unable to write",
    // compressed data "Can't write".
    lzh::codecFatal(encoded.header.isStored() ? "Unable to write" : "Can't write");
  }
  const bool written = output->writeByte(0) && !output->failed();
  if (!output->close() || !written) lzh::codecFatal("Can't write");
  // The rename replaces the old archive in one step; a failure would leave a stale member for the
  // caller to read back, so it ends the run.
  if (!platform::renameFile(*temporaryName, archivePath)) {
    lzh::codecFatal("Can't write " + archivePath);
  }
  temporary.keep();
  return true;
}

}  // namespace torva::image
