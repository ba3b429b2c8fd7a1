// Finishing the run: the error report, the checksum bytes, and putting the changed image in place.
#pragma once

#include "driver/run_state.h"
#include "image/bios_image.h"
#include "platform/console.h"

namespace torva::driver {

// Ends the run once, after the per-argument loop: the error report or the checksum bytes, in
// memory. Returns the exit status; the commit follows.
int finishRun(RunContext& ctx);

// Sets the first checksum byte to the 8-bit sum of the compressed area and moves the second by
// the same amount. Writes only bytes that change. Without a known checksum page prints a notice
// and writes nothing.
void rewriteChecksum(image::BiosImage& image, platform::Console& console);

// Commits the run's changes to the image file when there are any; a run that changed nothing
// writes nothing. False (with a message) when the changes could not be kept; the image is then
// as it was.
bool commitChanges(image::BiosImage& image, platform::Console& console);

}  // namespace torva::driver
