// The run: what holds for the whole command line, and the error bits it gathers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain/action.h"
#include "engine/edit_run.h"
#include "image/option_table.h"

namespace torva::driver {

struct RunState {
  bool errorMode = false;  // "/err" came first
  uint64_t errorMask = 0;  // bit k - 1 for a failed option of kind k (kinds 1 to 52)
  // An action produced data that is not what the image holds (a CRC mismatch): the run ends
  // with status 1 even without /err.
  bool dataDamaged = false;
  std::string imageName;
  std::vector<std::string> arguments;  // without the program name
  // The last argument processed was /D without an operand: finishing then leaves the checksum
  // bytes alone unless the run wrote to the image.
  bool lastWasListing = false;
};

// What the driver holds for the run: its own state and the engine's run.
struct RunContext {
  RunState& run;
  engine::EditRun& edit;
  platform::Console& console;
};

// Sets the error bit of the kind (kinds 1 to 52) when /err was given.
void recordError(RunState& run, image::OptionKind kind);

}  // namespace torva::driver
