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
#include "platform/work_file.h"

namespace torva::image {
namespace {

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

// The first bytes of `archive` that decoding its first member can use, as readArchive takes
// them from a file.
std::span<const uint8_t> archivePrefix(std::span<const uint8_t> archive) {
  const std::span<const uint8_t> head =
      archive.first(std::min<size_t>(archive.size(), 2 + lzh::MAX_HEADER_LENGTH));
  const lzh::HeaderParse parsed = lzh::MemberHeader::parse(head);
  if (!parsed.header) return head;
  const lzh::MemberHeader& header = *parsed.header;
  const uint64_t data =
      header.isStored() ? std::max(header.packedSize, header.originalSize) : header.packedSize;
  return archive.first(
      static_cast<size_t>(std::min<uint64_t>(archive.size(), header.headerSize() + data)));
}

// The decoded data into the output file, which is made at the first byte (or at the end): a
// header that cannot be read leaves any earlier output file alone, as it always did. The data
// goes to a fresh file that is renamed to the output's name once it is whole; the decoder's
// window-sized pieces are gathered and written in large pieces, and flush() puts the rest in the
// file before anything else looks at it.
class LazyFileSink final : public lzh::DataSink {
 public:
  explicit LazyFileSink(const std::string& path) : path_(path) {}
  bool write(std::span<const uint8_t> bytes) override {
    if (!create()) return false;
    if (pending_.size() + bytes.size() > OUTPUT_CHUNK && !flush()) return false;
    if (bytes.size() >= OUTPUT_CHUNK) {
      return work_->file().write(bytes.data(), bytes.size()) == bytes.size();
    }
    if (pending_.capacity() == 0) pending_.reserve(OUTPUT_CHUNK);
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool create() {
    if (!work_) {
      work_ = platform::WorkFile::create(path_, reason_);
      if (!work_) return false;
    }
    return true;
  }
  bool flush() {
    if (pending_.empty()) return true;
    const bool written =
        work_ && work_->file().write(pending_.data(), pending_.size()) == pending_.size();
    pending_.clear();
    return written;
  }
  bool close() {
    if (!work_ || !flush()) return false;
    std::optional<platform::TempFileGuard> placed = work_->putInPlace(reason_);
    if (!placed) return false;
    placed->keep();  // the output stays for the caller
    return true;
  }
  // Why the output could not be made or put in place, when it could not.
  const std::string& reason() const { return reason_; }

 private:
  static constexpr size_t OUTPUT_CHUNK = 256 * 1024;
  const std::string& path_;
  std::optional<platform::WorkFile> work_;
  std::string reason_;
  std::vector<uint8_t> pending_;
};

// The codec's texts while it compresses, with the name in its progress line ("Adding NAME ")
// shown safe for a terminal: the name may come from the command line.
class ProgressSink final : public lzh::CodecSink {
 public:
  ProgressSink(lzh::CodecSink& texts, const std::string& name)
      : texts_(texts), line_("Adding " + name + " "), shown_(platform::printableText(name)) {}
  void print(std::string_view text) override {
    if (text == line_) {
      texts_.print("Adding " + shown_ + " ");
    } else {
      texts_.print(text);
    }
  }
  void printError(std::string_view text) override { texts_.printError(text); }

 private:
  lzh::CodecSink& texts_;
  std::string line_;
  std::string shown_;
};

}  // namespace

void ConsoleSink::print(std::string_view text) { console_.print(text); }
void ConsoleSink::printError(std::string_view text) { console_.printError(text); }

lzh::DecodeResult extractFirstMember(lzh::CodecContext& codec, lzh::CodecSink& texts,
                                     const std::string& archivePath, const std::string& outputPath,
                                     const lzh::DecodeOptions& options) {
  std::vector<uint8_t> bytes;
  {
    std::optional<platform::File> archive =
        platform::File::open(archivePath, platform::OpenMode::Read);
    if (!archive) fatal(lzh::CodecError::Truncated);
    bytes = readArchive(*archive);
  }
  return extractFirstMember(codec, texts, std::span<const uint8_t>(bytes), outputPath, options);
}

lzh::DecodeResult extractFirstMember(lzh::CodecContext& codec, lzh::CodecSink& texts,
                                     std::span<const uint8_t> archive,
                                     const std::string& outputPath,
                                     const lzh::DecodeOptions& options) {
  if (std::optional<std::string> refusal = platform::workFileRefusal(outputPath)) {
    lzh::codecFatal(*refusal);
  }
  LazyFileSink sink(outputPath);
  lzh::DecodeResult result = lzh::decodeMember(codec, archivePrefix(archive), sink, options);
  // What was decoded stands in the file before any way out, as when it was written piece by piece.
  if (!sink.flush()) result.error = lzh::CodecError::OutputFailed;
  const bool headerRead = result.header && result.error != lzh::CodecError::HeaderSum;
  if (!result.ok() && !headerRead && result.error != lzh::CodecError::UnknownMethod) {
    fatal(result.error);
  }
  if (!sink.create()) fatal(lzh::CodecError::OutputFailed);
  if (result.error == lzh::CodecError::UnknownMethod) {
    texts.printError(
        platform::formatText("Unknown method: %u\n", static_cast<unsigned>(result.methodDigit)));
  }
  const bool closed = sink.close();
  if (!result.ok() && result.error != lzh::CodecError::UnknownMethod) fatal(result.error);
  if (!closed) fatal(lzh::CodecError::OutputFailed);
  return result;
}

lzh::DecodeResult decodeMemberBytes(lzh::CodecContext& codec, lzh::CodecSink& texts,
                                    std::span<const uint8_t> member, lzh::DataSink& out,
                                    const lzh::DecodeOptions& options) {
  lzh::DecodeResult result = lzh::decodeMember(codec, member, out, options);
  if (result.error == lzh::CodecError::UnknownMethod) {
    texts.printError(
        platform::formatText("Unknown method: %u\n", static_cast<unsigned>(result.methodDigit)));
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

namespace {

// A stored name the header cannot hold ends the run.
void checkStoredName(const std::string& name) {
  if (name.size() > lzh::MAX_NAME_LENGTH) {
    lzh::codecFatal(lzh::codecErrorMessage(lzh::CodecError::NameTooLong) + ": " +
                    platform::printableText(name));
  }
}

// Encodes `data` into a member storing `name` at the load address; a codec error ends the run.
lzh::EncodeResult encodeChecked(lzh::CodecContext& codec, lzh::CodecSink& texts,
                                std::span<const uint8_t> data, const std::string& name,
                                bool progress, const std::string& loadAddressText) {
  if (data.size() > MAX_MEMBER_DATA) fatal(lzh::CodecError::TooLarge);
  const lzh::LoadAddress address = lzh::parseLoadAddress(loadAddressText);
  lzh::MemberFields fields{name, address.segment, address.offset};
  ProgressSink sink(texts, name);
  lzh::EncodeResult encoded = lzh::encodeMember(codec, data, fields, sink, progress);
  if (!encoded.ok()) fatal(encoded.error);
  return encoded;
}

}  // namespace

std::vector<uint8_t> encodeMemberArchive(lzh::CodecContext& codec, lzh::CodecSink& texts,
                                         std::span<const uint8_t> data, const std::string& name,
                                         bool progress, const std::string& loadAddressText) {
  checkStoredName(name);
  lzh::EncodeResult encoded = encodeChecked(codec, texts, data, name, progress, loadAddressText);
  encoded.bytes.push_back(0);  // the end byte of a one-member archive
  return std::move(encoded.bytes);
}

ArchiveShape archiveShapeOf(const std::string& path) {
  std::string reason;
  std::optional<platform::File> file = platform::File::openRegular(path, reason);
  if (!file) return ArchiveShape::Other;
  std::vector<uint8_t> head;
  if (!readUpTo(*file, head, 2 + lzh::MAX_HEADER_LENGTH)) return ArchiveShape::Other;
  const lzh::HeaderParse parsed = lzh::MemberHeader::parse(head);
  if (!parsed.header) return ArchiveShape::Other;
  const uint64_t end = parsed.header->memberEnd();
  if (file->size() != end + 1 || !file->seek(end) || file->readByte() != 0) {
    return ArchiveShape::Member;
  }
  return ArchiveShape::OneMemberArchive;
}

bool writeMemberArchive(lzh::CodecContext& codec, lzh::CodecSink& texts, std::string& fileName,
                        bool progress, const std::string* storedName,
                        const std::string& loadAddressText, const std::string& archivePath,
                        std::vector<uint8_t>* archive) {
  const std::string name = storedName != nullptr ? *storedName : fileName;
  checkStoredName(name);

  // The archive is built beside its final place under a fresh name, so that the rename stays on
  // one file system and the archive's name is never opened (it may be a link someone left).
  std::string reason;
  std::optional<platform::WorkFile> work;
  if (!archivePath.empty()) {
    work = platform::WorkFile::create(archivePath, reason);
    if (!work) lzh::codecFatal(reason);
  }

  std::vector<uint8_t> data;
  {
    // Only a regular file: a FIFO would block the run and a device would never end.
    std::optional<platform::File> source = platform::File::openRegular(fileName, reason);
    if (!source) {
      if (reason.empty()) {
        texts.printError("Can't open " + platform::printableText(fileName) + "\n");
      } else {
        texts.printError(reason + "\n");
      }
      fileName.clear();
      return false;
    }
    // A read error must not pass for the end of the file: the member would lose data. The sizes
    // are 32-bit, so reading stops one byte past what a member can hold.
    if (!readUpTo(*source, data, MAX_MEMBER_DATA + 1)) {
      lzh::codecFatal("Can't read " + platform::printableText(fileName) + ": " +
                      platform::lastSystemError());
    }
    if (data.size() > MAX_MEMBER_DATA) fatal(lzh::CodecError::TooLarge);
  }

  lzh::EncodeResult encoded = encodeChecked(codec, texts, data, name, progress, loadAddressText);

  if (work) {
    platform::File* output = &work->file();
    if (output->write(encoded.bytes.data(), encoded.bytes.size()) != encoded.bytes.size()) {
      // As the streamed writer said it: stored data that cannot be written is "Unable to write",
      // compressed data "Can't write".
      lzh::codecFatal(encoded.header.isStored() ? "Unable to write" : "Can't write");
    }
    const bool written = output->writeByte(0) && output->flush() && !output->failed();
    if (!written) lzh::codecFatal("Can't write");
    // The rename replaces the old archive in one step; a failure would leave a stale member for
    // the caller to read back, so it ends the run.
    std::optional<platform::TempFileGuard> placed = work->putInPlace(reason);
    if (!placed) lzh::codecFatal("Can't write " + archivePath + ": " + reason);
    placed->keep();  // the archive stays for the caller, as it always did
  }
  if (archive != nullptr) {
    encoded.bytes.push_back(0);
    *archive = std::move(encoded.bytes);
  }
  return true;
}

// The same on the tool's console.

lzh::DecodeResult extractFirstMember(lzh::CodecContext& codec, platform::Console& console,
                                     const std::string& archivePath, const std::string& outputPath,
                                     const lzh::DecodeOptions& options) {
  ConsoleSink texts(console);
  return extractFirstMember(codec, texts, archivePath, outputPath, options);
}

lzh::DecodeResult extractFirstMember(lzh::CodecContext& codec, platform::Console& console,
                                     std::span<const uint8_t> archive,
                                     const std::string& outputPath,
                                     const lzh::DecodeOptions& options) {
  ConsoleSink texts(console);
  return extractFirstMember(codec, texts, archive, outputPath, options);
}

lzh::DecodeResult decodeMemberBytes(lzh::CodecContext& codec, platform::Console& console,
                                    std::span<const uint8_t> member, lzh::DataSink& out,
                                    const lzh::DecodeOptions& options) {
  ConsoleSink texts(console);
  return decodeMemberBytes(codec, texts, member, out, options);
}

bool writeMemberArchive(lzh::CodecContext& codec, platform::Console& console, std::string& fileName,
                        bool progress, const std::string* storedName,
                        const std::string& loadAddressText, const std::string& archivePath,
                        std::vector<uint8_t>* archive) {
  ConsoleSink texts(console);
  return writeMemberArchive(codec, texts, fileName, progress, storedName, loadAddressText,
                            archivePath, archive);
}

std::vector<uint8_t> encodeMemberArchive(lzh::CodecContext& codec, platform::Console& console,
                                         std::span<const uint8_t> data, const std::string& name,
                                         bool progress, const std::string& loadAddressText) {
  ConsoleSink texts(console);
  return encodeMemberArchive(codec, texts, data, name, progress, loadAddressText);
}

}  // namespace torva::image
