// --apply MANIFEST IMAGE: make the image hold exactly the components of a manifest.
#pragma once

#include "cli/cli_options.h"
#include "cli/cli_output.h"

namespace torva::cli {

int runApply(const CliOptions& options, CliOutput& output);

}  // namespace torva::cli
