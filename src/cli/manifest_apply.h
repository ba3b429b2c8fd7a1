// --apply MANIFEST IMAGE: make the image hold exactly the components of a manifest.
#pragma once

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "engine/image_store.h"

namespace torva::cli {

// The image comes from `store` when given (an image in memory), else from its file.
int runApply(const CliOptions& options, CliOutput& output, engine::ImageStore* store = nullptr);

}  // namespace torva::cli
