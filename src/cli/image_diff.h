// --diff OLD NEW: what differs between two images, for people or as one JSON document.
#pragma once

#include "chain/image_comparison.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/image_report.h"

namespace torva::cli {

// The facts the comparison needs of an image: every component decoded, its records and regions.
chain::ImageFacts imageFacts(const ImageReport& report);

// Compares options.image (the old one) with options.newImage. Status 0 when they are the same,
// 1 when they differ, 3 when either cannot be used.
int runDiff(const CliOptions& options, CliOutput& output);

std::string diffText(const ImageReport& before, const ImageReport& after,
                     const chain::ImageComparison& comparison, const CliOutput& output);
std::string diffJson(const ImageReport& before, const ImageReport& after,
                     const chain::ImageComparison& comparison);

// The format version of the --diff document.
inline constexpr int DIFF_FORMAT_VERSION = 1;

}  // namespace torva::cli
