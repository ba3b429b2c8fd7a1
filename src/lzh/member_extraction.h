// Extraction of the first member of a member archive file into "original.tmp".
#pragma once

#include <string>

namespace torva::platform {
class Console;
}

namespace torva::lzh {

struct CodecContext;

inline constexpr const char* ORIGINAL_FILE = "original.tmp";

// Decodes the first member of the archive at archivePath into outputPath ("original.tmp" in the
// current directory). Accepted methods are "-lh0-" (stored), "-lh4-" and "-lh5-"; any other
// prints "Unknown method: %u\n" (the method digit's character code) on standard error and leaves
// the output empty. The data CRC is not compared. An archive that holds no member (first byte 0)
// also leaves the output empty.
// Fatal: "Can't read" (archive missing, or ending inside the header or inside stored data),
// "Header sum error", "Bad table", "Unable to write" (output cannot be created or written).
void extractFirstMember(CodecContext& codec, platform::Console& console,
                        const std::string& archivePath,
                        const std::string& outputPath = ORIGINAL_FILE);

// Decodes the member whose header was just read from codec.archive (positioned at its first data
// byte) into outputPath, which is created afresh and closed before returning.
void extractMember(CodecContext& codec, platform::Console& console,
                   const std::string& outputPath = ORIGINAL_FILE);

}  // namespace torva::lzh
