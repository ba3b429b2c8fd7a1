// Input preparation for every add option: which file supplies the component, its checks and
// conversions, and its compression into the member archive.
#pragma once

#include <cstdint>

#include "chain/action.h"
#include "chain/prepared_input.h"
#include "image/work_files.h"

namespace torva::adding {

// Work files of the add options, in the current directory.
inline constexpr const char* BITMAP_WORK_FILE = "TavixBmp.bmp";
inline constexpr const char* MIB_WORK_FILE = "TavixMIB.doc";
inline constexpr const char* LOAD_MODULE_WORK_FILE = "FILE_TEM.STV";

// Chooses and checks the input of the add `request` and leaves it open in `prepared`:
//   Prepared  - prepared.input is open (for a named member file, prepared.member holds it);
//   Missing   - no input could be had: reported; the option failed, the run goes on;
//   Rejected  - a check failed: warned; the option failed and the run stops;
//   Stopped   - the /isa address is malformed: said so; the run stops without an error.
// An option whose work files would replace, rename or delete the image or a file named on the
// command line is rejected before anything changes.
chain::Preparation prepareComponentInput(chain::ActionContext& ctx,
                                         const chain::OptionRequest& request,
                                         chain::PreparedInput& prepared);

}  // namespace torva::adding
