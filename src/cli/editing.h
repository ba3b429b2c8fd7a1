// The editing operations of the scripting interface: extract, release, add and extract-all,
// applied in order to the image in memory through the model's actions, all or nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/image_view.h"
#include "engine/image_store.h"

namespace torva::cli {

// Runs the operations of `options` on its image and, unless it is a dry run, writes the
// extracted files and then the result (to --output, or in place of the image when it changed).
// When an operation fails nothing is written and the message names the operation. Returns the
// exit status. The image comes from `store` when given (an image in memory), else from its file.
int runEdit(const CliOptions& options, CliOutput& output, engine::ImageStore* store = nullptr);

// Makes the operations of an edit from the image as the edit has read it (under its lock), into
// the options given; an error message when there is no edit to make.
using EditPlanner =
    std::function<std::optional<std::string>(const ImageView& image, CliOptions& options)>;

// runEdit with operations that `planner` makes once the image is read.
int runPlannedEdit(const CliOptions& options, CliOutput& output, const EditPlanner& planner,
                   engine::ImageStore* store = nullptr);

// The name under which --extract-all writes component `index`: the index, the kind (with its
// slot) and the stored name made a plain file name ("03-vga1-vga.rom") in valid UTF-8: a byte of
// the stored name that is not, and '%', stand as %XX ("04-oem0-bad%FF.bin").
std::string extractAllName(size_t index, const std::string& kind, std::optional<char> slot,
                           const std::string& storedName);

}  // namespace torva::cli
