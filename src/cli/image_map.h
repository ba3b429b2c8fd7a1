// --map IMAGE [--svg FILE]: the layout of an image as a bar of the whole image with a legend of
// offsets and sizes, and as an SVG picture with one row per 64 KB bank.
#pragma once

#include <string>

#include "chain/layout_map.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/image_report.h"
#include "engine/image_store.h"

namespace torva::cli {

// The cells of the bar; with its two brackets it takes 78 columns.
inline constexpr size_t MAP_BAR_WIDTH = 76;

chain::LayoutInput layoutInput(const ImageReport& report);

std::string mapText(const ImageReport& report, const std::vector<chain::LayoutRegion>& regions,
                    const CliOutput& output);
std::string mapSvg(const ImageReport& report, const std::vector<chain::LayoutRegion>& regions);

// The image comes from `store` when given (an image in memory), else from its file.
int runMap(const CliOptions& options, CliOutput& output, engine::ImageStore* store = nullptr);

}  // namespace torva::cli
