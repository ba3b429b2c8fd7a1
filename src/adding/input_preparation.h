// Input preparation for every add option: which file supplies the component, its checks and
// conversions, and its compression into the member archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "chain/prepared_input.h"
#include "image/run_state.h"
#include "image/work_files.h"

namespace torva::adding {

// Work files of the add options, in the current directory.
inline constexpr const char* BITMAP_WORK_FILE = "TavixBmp.bmp";
inline constexpr const char* MIB_WORK_FILE = "TavixMIB.doc";
inline constexpr const char* LOAD_MODULE_WORK_FILE = "FILE_TEM.STV";
inline constexpr const char* PLACEMENT_WORK_FILE = image::OLD_ROM_FILE;

// The default inputs of /logo and /vsa lived on a build server's drive. On Windows that path is
// used as it stands; elsewhere the files are looked for by their plain names in the current
// directory, like every other default input.
#ifdef _WIN32
inline constexpr const char* DEFAULT_LOGO = "i:\\eprom\\D4LOGO.BMP";
inline constexpr const char* DEFAULT_VSA = "i:\\eprom\\vsa66.bin";
#else
inline constexpr const char* DEFAULT_LOGO = "D4LOGO.BMP";
inline constexpr const char* DEFAULT_VSA = "vsa66.bin";
#endif

// Chooses and checks the input of the add option in ctx.run and leaves it open in `prepared`:
//   Prepared  - prepared.input is open;
//   Missing   - no input could be had: reported, the error recorded; go on with the next argument;
//   Rejected  - a check failed: warned, the error recorded, ctx.run.stopRequested set. A bad /isa
//               address ends the same way but records no error.
// For /isa it sets typeCode, loadAddressText and isaSegment (not 0 when an address was given,
// which the driver then steps over). An option whose work files would replace, rename or delete
// the image or a file named on the command line is rejected before anything changes.
chain::Preparation prepareComponentInput(image::RunContext& ctx, chain::PreparedInput& prepared);

// The segment of an /isa address argument: hexadecimal digits up to the first ':', '/' or the
// end, of which the last four count. Empty when a character is no hexadecimal digit.
std::optional<uint16_t> parseIsaSegment(std::string_view address);

}  // namespace torva::adding
