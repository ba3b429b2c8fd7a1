// The tool's entry: the scripting interface when the first argument is one of its options (long,
// or short such as -o and -q), the legacy command line otherwise.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "platform/platform.h"

namespace torva::cli {

// Runs the tool on `arguments` (without the program name) and returns the exit status. A first
// argument of exactly "--" hands the rest to the legacy command line, for an image whose name
// begins with "--".
int runTool(const std::vector<std::string>& arguments, platform::Platform& platform,
            CliStreams streams);

// The scripting interface alone.
int runScripting(const std::vector<std::string>& arguments, platform::Platform& platform,
                 CliStreams streams);

// Exit statuses of the scripting interface.
inline constexpr int STATUS_DONE = 0;
inline constexpr int STATUS_FAILED = 1;
inline constexpr int STATUS_USAGE = 2;
inline constexpr int STATUS_UNUSABLE_IMAGE = 3;

}  // namespace torva::cli
