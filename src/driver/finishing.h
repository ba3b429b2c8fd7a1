// Finishing the run: the error report, the checksum bytes, and putting the changed image in place,
// as the legacy line tells of them.
#pragma once

#include "driver/run_state.h"
#include "engine/edit_run.h"
#include "platform/console.h"

namespace torva::driver {

// Ends the run once, after the per-argument loop: the error report or the checksum bytes, in
// memory. Returns the exit status; the commit follows.
int finishRun(RunContext& ctx);

// Has the engine rewrite the checksum bytes; without a known checksum page prints a notice.
void rewriteChecksum(engine::EditRun& edit, platform::Console& console);

// Has the engine commit the run's changes to the image file; a run that changed nothing writes
// nothing. False (with a message) when the changes could not be kept; the image is then as it was.
bool commitChanges(engine::EditRun& edit, platform::Console& console);

}  // namespace torva::driver
