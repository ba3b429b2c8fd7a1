// The codec at the file edge: the member archive files and work files that the tool's visible
// behaviour names ("bios.rom", "original.tmp", ...). Decoding and encoding happen in memory
// (lzh/member_decoder.h, lzh/member_encoder.h); these functions read and write the files around
// them and turn codec errors into the run's fatal exit (lzh::CodecFatal with the message).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/codec_sink.h"
#include "lzh/member_decoder.h"

namespace torva::platform {
class Console;
}

namespace torva::lzh {
struct CodecContext;
}

namespace torva::image {

inline constexpr const char* ORIGINAL_FILE = "original.tmp";

// The codec's texts (its progress line and dots, its standard-error messages) go to a
// lzh::CodecSink that the front end gives: each function below takes one, and has an overload for
// the tool's console (through ConsoleSink) for the tests and tools that print them there.

// The codec's console texts on the tool's console (standard output through the column model,
// standard error after flushing standard output).
class ConsoleSink final : public lzh::CodecSink {
 public:
  explicit ConsoleSink(platform::Console& console) : console_(console) {}
  void print(std::string_view text) override;
  void printError(std::string_view text) override;

 private:
  platform::Console& console_;
};

// Decodes the first member of the archive at archivePath into outputPath ("original.tmp" in the
// current directory), created afresh. Accepted methods are "-lh0-" (stored), "-lh4-" and "-lh5-";
// any other prints "Unknown method: %u\n" (the method digit's character code) on standard error
// and leaves the output empty. An archive that holds no member (first byte 0) also leaves the
// output empty. The data CRC is not compared here; the result says whether it matched.
// `options` default to decoding to the original size and ending at the end of the packed data:
// a member whose data ends before its original size is damaged, and ends the run with that
// message ("Damaged member: ..."), so a huge claimed size never makes a huge output. A caller may
// also stop after a head of the data.
// Fatal: "Can't read" (archive missing, or ending inside the header or inside stored data),
// "Header sum error", "Bad header", "Bad table", "Damaged member: ...", "Unable to write" (output
// cannot be created or written), and the refusal of an output name that is no regular file.
lzh::DecodeResult extractFirstMember(lzh::CodecContext& codec, platform::Console& console,
                                     const std::string& archivePath,
                                     const std::string& outputPath = ORIGINAL_FILE,
                                     const lzh::DecodeOptions& options = {});

// Decodes the member at the start of `member` (bytes in memory, such as a component of the image)
// into `out`, with the same messages and fatal errors as extractFirstMember: an unknown method
// prints "Unknown method: %u\n" on standard error and produces nothing; "Can't read", "Header sum
// error", "Bad header", "Bad table" end the run.
lzh::DecodeResult decodeMemberBytes(lzh::CodecContext& codec, platform::Console& console,
                                    std::span<const uint8_t> member, lzh::DataSink& out,
                                    const lzh::DecodeOptions& options = {});

// The warning for a decode whose data is not what the member's header says: its CRC-16 differs
// from the header's, or the data could not be decoded whole. `component` names the component as
// the user knows it. None when the data is sound.
std::optional<std::string> damagedDataWarning(std::string_view component,
                                              const lzh::DecodeResult& result);

// The same for an archive's bytes held in memory, decoded as they would be read from a file
// that holds them.
lzh::DecodeResult extractFirstMember(lzh::CodecContext& codec, platform::Console& console,
                                     std::span<const uint8_t> archive,
                                     const std::string& outputPath = ORIGINAL_FILE,
                                     const lzh::DecodeOptions& options = {});

// What a file holds as far as telling a work file of the tool from a file of the user's needs.
enum class ArchiveShape {
  OneMemberArchive,  // one member and the end byte 0, nothing else
  Member,            // begins with a member header that parses
  Other,             // anything else, or no readable regular file
};
ArchiveShape archiveShapeOf(const std::string& path);

// Compresses fileName into a member archive (one member and the end byte 0) that replaces the
// file at archivePath once it is written and closed without error; until then it is built under
// a fresh temporary name beside it, removed on every other way out. The stored name is
// *storedName where given, else fileName. With `progress` the line "Adding <name> ", a dot on
// standard error per 8 KB and " <ratio>%" is printed. When fileName cannot be opened it prints
// "Can't open <name>" on standard error, empties fileName, leaves archivePath alone and returns
// false. Fatal: "Name too long ...", "Can't open temporary file", "Can't write", "Can't read",
// "Out of memory.".
// With `archive` given, the archive's bytes are kept there too; an empty archivePath writes no
// file at all (the archive is then only in memory).
bool writeMemberArchive(lzh::CodecContext& codec, platform::Console& console, std::string& fileName,
                        bool progress, const std::string* storedName,
                        const std::string& loadAddressText, const std::string& archivePath,
                        std::vector<uint8_t>* archive = nullptr);

// Compresses `data` into a member archive in memory (one member storing `name`, and the end byte
// 0), with the progress line as writeMemberArchive prints it. Fatal: "Name too long ...", "Out of
// memory.".
std::vector<uint8_t> encodeMemberArchive(lzh::CodecContext& codec, platform::Console& console,
                                         std::span<const uint8_t> data, const std::string& name,
                                         bool progress, const std::string& loadAddressText);

// The same functions with the codec's texts going to `texts`.
lzh::DecodeResult extractFirstMember(lzh::CodecContext& codec, lzh::CodecSink& texts,
                                     const std::string& archivePath,
                                     const std::string& outputPath = ORIGINAL_FILE,
                                     const lzh::DecodeOptions& options = {});
lzh::DecodeResult extractFirstMember(lzh::CodecContext& codec, lzh::CodecSink& texts,
                                     std::span<const uint8_t> archive,
                                     const std::string& outputPath = ORIGINAL_FILE,
                                     const lzh::DecodeOptions& options = {});
lzh::DecodeResult decodeMemberBytes(lzh::CodecContext& codec, lzh::CodecSink& texts,
                                    std::span<const uint8_t> member, lzh::DataSink& out,
                                    const lzh::DecodeOptions& options = {});
bool writeMemberArchive(lzh::CodecContext& codec, lzh::CodecSink& texts, std::string& fileName,
                        bool progress, const std::string* storedName,
                        const std::string& loadAddressText, const std::string& archivePath,
                        std::vector<uint8_t>* archive = nullptr);
std::vector<uint8_t> encodeMemberArchive(lzh::CodecContext& codec, lzh::CodecSink& texts,
                                         std::span<const uint8_t> data, const std::string& name,
                                         bool progress, const std::string& loadAddressText);

}  // namespace torva::image
