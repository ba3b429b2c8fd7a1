// The command line: banner, image name, usage text, and the per-argument loop.
#pragma once

#include <string>
#include <vector>

#include "driver/actions.h"
#include "driver/image_store.h"
#include "driver/run_state.h"
#include "platform/platform.h"

namespace torva::driver {

// Runs the whole tool on `arguments` (without the program name) and returns the exit status.
// `actions` runs the listing, adding, boot-block VGA and release or extract of each option;
// `store` gives the image and keeps its changes.
int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform,
                   Actions& actions, ImageStore& store);

// With the image file itself.
int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform,
                   Actions& actions);
// With the real subsystems.
int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform,
                   ImageStore& store);
// With the real subsystems and the image file itself.
int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform);

// The per-argument loop over the arguments from index `start`, until the last argument or a stop:
// one fresh request per option, one action for it, and the action's outcome recorded here.
void runArguments(RunContext& ctx, size_t start, Actions& actions);

void printUsage(platform::Console& console, const std::string& programPath);

}  // namespace torva::driver
