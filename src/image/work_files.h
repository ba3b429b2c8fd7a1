// The fixed names of the work files that more than one subsystem writes in the current directory.
#pragma once

#include "image/member_files.h"

namespace torva::image {

// A component cut out of the image as a one-member archive, for the listing and extract.
inline constexpr const char* CUT_MEMBER_FILE = "FILE_BUF.BIN";
// An existing option ROM cut out of the image, for the placement scan's comparison.
inline constexpr const char* OLD_ROM_FILE = "FILE_BUF.STV";
// The decoded microcode component, for the listing.
inline constexpr const char* MICROCODE_FILE = "CPU_FILE.STV";
// A member decoded by the codec.
inline constexpr const char* DECODED_FILE = ORIGINAL_FILE;

// The work files that listing, release, extract and placement write whatever the options say:
// an image of one of these names could be overwritten by any run, so it is refused at once. The
// other work files are written only by some adds, which check them against the image themselves,
// so that an image named "bios.rom" can still be listed.
inline constexpr const char* ALWAYS_WRITTEN_WORK_FILES[] = {DECODED_FILE, CUT_MEMBER_FILE,
                                                            OLD_ROM_FILE, MICROCODE_FILE};

}  // namespace torva::image
