// The member writer: one file becomes a member archive, a file that holds one LZH member (the
// component header, then the data compressed with "-lh5-", or stored with "-lh0-" when it does
// not shrink) and the end byte 0. The load address in the header's time and date fields comes
// from the load-address text, such as "4080:0".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torva::platform {
class Console;
}

namespace torva::lzh {

struct CodecContext;
struct EncoderState;

// Compresses fileName into a member archive that replaces the file at archivePath once the
// member and the end byte are written and the file is closed without error; until then it is
// built under a fresh temporary name, removed on every other way out. The stored name is
// *storedName where given, else fileName. With `progress` the line "Adding <name> ", a dot on
// standard error per 8 KB and " <ratio>%" is printed. When fileName cannot be opened it prints
// "Can't open <name>" on standard error, empties fileName, leaves archivePath alone and returns
// false. Fatal: "Can't open temporary file", "Unable to write", "Can't write", "Can't read",
// "Out of memory.".
bool writeMemberArchive(CodecContext& codec, platform::Console& console, std::string& fileName,
                        bool progress, const std::string* storedName,
                        const std::string& loadAddressText, const std::string& archivePath);

// Writes one member of fileName at codec.output's position; false when fileName cannot be opened.
bool createMember(CodecContext& codec, EncoderState& encoder, platform::Console& console,
                  const std::string& fileName, const std::string& storedName, bool progress);

// Copies codec.source from its position to codec.output as "-lh0-" data.
void storeUncompressed(CodecContext& codec, EncoderState& encoder);

struct LoadAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

// "segment:offset" in hexadecimal; a text without a colon is all offset, the value before the
// last colon is the segment, only the last four digits of a part count, and characters that are
// no hexadecimal digit count as 0.
LoadAddress parseLoadAddress(std::string_view text);

// 0-9, A-F and a-f give 0 to 15; any other character gives 0.
unsigned hexDigitValue(char c);

// The packed size in tenths of a percent of the original size, rounded half up (0 for an empty
// original); 4567 of 10000 gives 457.
uint16_t compressionPerMille(uint32_t packedSize, uint32_t originalSize);

}  // namespace torva::lzh
