// The scripting interface's command line, parsed into one configuration before anything is read.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace torva::cli {

enum class Command { Help, Version, List, Verify };
enum class ColorMode { Auto, Always, Never };

struct CliOptions {
  Command command = Command::Help;
  std::string image;
  bool json = false;
  bool quiet = false;
  ColorMode color = ColorMode::Auto;
};

struct UsageError {
  std::string message;
};

// Parses `arguments` (without the program name; the first begins with "--").
std::variant<CliOptions, UsageError> parseOptions(const std::vector<std::string>& arguments);

// The usage of the scripting interface: synopsis, options and exit statuses.
std::string scriptingHelp();

}  // namespace torva::cli
