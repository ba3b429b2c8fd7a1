#include "cli/cli_output.h"

namespace torva::cli {
namespace {

constexpr const char* RESET = "\x1b[0m";

const char* escapeOf(Style style) {
  switch (style) {
    case Style::Bold:
      return "\x1b[1m";
    case Style::Good:
      return "\x1b[1;32m";
    case Style::Bad:
      return "\x1b[1;31m";
  }
  return "";
}

}  // namespace

std::optional<std::string> environmentValue(const platform::Environment& environment,
                                            std::string_view name) {
  for (const std::string& entry : environment.entries()) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

bool colourShown(ColorMode mode, bool isTerminal, const platform::Environment& environment) {
  switch (mode) {
    case ColorMode::Always:
      return true;
    case ColorMode::Never:
      return false;
    case ColorMode::Auto:
      break;
  }
  if (!isTerminal) return false;
  const std::optional<std::string> noColour = environmentValue(environment, "NO_COLOR");
  if (noColour && !noColour->empty()) return false;
  const std::optional<std::string> term = environmentValue(environment, "TERM");
  return !(term && *term == "dumb");
}

void CliOutput::error(std::string_view message) {
  std::string line = "torva: ";
  line += errColour_ ? std::string(escapeOf(Style::Bad)) + "error:" + RESET : "error:";
  line += " ";
  line += platform::printableText(message);
  line += "\n";
  // Results already printed come first on a terminal that shows both.
  streams_.out.flush();
  streams_.err.write(line);
  streams_.err.flush();
}

void CliOutput::warning(std::string_view message) {
  std::string line = "torva: warning: ";
  line += platform::printableText(message);
  line += "\n";
  streams_.out.flush();
  streams_.err.write(line);
  streams_.err.flush();
}

std::string CliOutput::styled(std::string_view text, Style style) const {
  if (!outColour_) return std::string(text);
  return std::string(escapeOf(style)) + std::string(text) + RESET;
}

}  // namespace torva::cli
