// The command line: banner, image name, usage text, and the per-argument loop.
#pragma once

#include <string>
#include <vector>

#include "driver/run_state.h"
#include "engine/image_store.h"
#include "engine/operations.h"
#include "platform/platform.h"

namespace torva::driver {

// Runs the whole tool on `arguments` (without the program name) and returns the exit status.
// `operations` runs the listing, adding, boot-block VGA and release or extract of each option;
// `store` gives the image and keeps its changes.
int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform,
                   engine::Operations& operations, engine::ImageStore& store);

// With the image file itself.
int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform,
                   engine::Operations& operations);
// With the real subsystems.
int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform,
                   engine::ImageStore& store);
// With the real subsystems and the image file itself.
int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform);

// The per-argument loop over the arguments from index `start`, until the last argument or a stop:
// one fresh request per option, one engine operation for it, and its outcome recorded here.
void runArguments(RunContext& ctx, size_t start);

void printUsage(platform::Console& console, const std::string& programPath);
// The usage text as printUsage prints it, for the program the environment started.
std::string usageText(const platform::Environment& environment);

}  // namespace torva::driver
