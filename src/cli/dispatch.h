// The tool's entry: the scripting interface when the first argument begins with "--", the legacy
// command line otherwise.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "engine/image_store.h"
#include "platform/platform.h"

namespace torva::cli {

// The legacy command line as main hands it over: the two front ends are siblings over the engine,
// so the scripting interface reaches the other one only through this.
struct LegacyFrontEnd {
  // Runs the legacy command line on its arguments and returns its exit status.
  std::function<int(const std::vector<std::string>&, platform::Platform&)> run;
  // Its usage text, for --help.
  std::function<std::string(const platform::Environment&)> usage;
};

// Runs the tool on `arguments` (without the program name) and returns the exit status. A first
// argument of exactly "--" hands the rest to the legacy command line, for an image whose name
// begins with "--".
int runTool(const std::vector<std::string>& arguments, platform::Platform& platform,
            CliStreams streams, const LegacyFrontEnd& legacy);

// The scripting interface alone. With `store`, the image comes from it (an image in memory, for
// the fuzz targets and tests) instead of from the named file.
int runScripting(const std::vector<std::string>& arguments, platform::Platform& platform,
                 CliStreams streams, const LegacyFrontEnd& legacy,
                 engine::ImageStore* store = nullptr);

// Exit statuses of the scripting interface.
inline constexpr int STATUS_DONE = 0;
inline constexpr int STATUS_FAILED = 1;
inline constexpr int STATUS_USAGE = 2;
inline constexpr int STATUS_UNUSABLE_IMAGE = 3;

}  // namespace torva::cli
