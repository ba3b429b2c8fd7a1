// The scripting interface's command line, parsed into one configuration before anything is read.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/selector.h"
#include "platform/environment.h"

namespace torva::cli {

enum class Command { Help, Version, List, Verify, Edit, Diff, Map, Apply };

// One editing operation of the command line, in the order given.
struct ReleaseRequest {
  Selector selector;
};
struct ExtractAllRequest {
  std::string directory;
};
struct Operation {
  std::string text;  // the option and its value as given ("--add vga=vga.rom"), for messages
  std::variant<ExtractRequest, ReleaseRequest, AddRequest, ExtractAllRequest> request;
};
using ColorMode = platform::ColourChoice;

struct CliOptions {
  Command command = Command::Help;
  std::string image;
  bool json = false;
  bool quiet = false;
  ColorMode color = ColorMode::Auto;
  // Edit: the operations in order, and where the result goes.
  std::vector<Operation> operations;
  bool dryRun = false;
  // Any warning fails the run, as an error would: status 1, nothing written.
  bool strict = false;
  std::optional<std::string> output;
  // Diff: the new image (image is the old one).
  std::string newImage;
  // Map: the SVG picture to write besides the text.
  std::optional<std::string> svg;
  // Apply: the manifest of an extracted folder.
  std::string manifest;
};

struct UsageError {
  std::string message;
};

// Parses `arguments` (without the program name; the first selects the scripting interface).
std::variant<CliOptions, UsageError> parseOptions(const std::vector<std::string>& arguments);

// True when `argument`, given first, selects the scripting interface: any argument beginning with
// "--" but "--" itself (a mistyped long option gets the interface's usage error, not the legacy
// line's search for an image of that name), and the short form of any of its options.
bool selectsScripting(const std::string& argument);

// The usage of the scripting interface: synopsis, options and exit statuses.
std::string scriptingHelp();

}  // namespace torva::cli
