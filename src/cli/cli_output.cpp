/*
 * Builds each message as one complete line and writes it to standard error, flushing standard
 * output first so that the two streams keep their order. error() adds colour to its label by
 * itself, while warning() and note() share the plain messageLine(). styled() serves results and
 * follows the colour setting of standard output, not that of standard error.
 */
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

void CliOutput::error(std::string_view message) {
  std::string line = "torva: ";
  line += errColour_ ? std::string(escapeOf(Style::Bad)) + "error:" + RESET : "error:";
  line += " ";
  // Only the message goes through printableText; the colour escapes are added outside it, or they
  // would be replaced as control characters.
  line += platform::printableText(message);
  line += "\n";
  // Results already printed come first on a terminal that shows both.
  streams_.out.flush();
  streams_.err.write(line);
  streams_.err.flush();
}

void CliOutput::warning(std::string_view message) { messageLine("torva: warning: ", message); }

void CliOutput::note(std::string_view message) { messageLine("torva: note: ", message); }

void CliOutput::messageLine(std::string_view prefix, std::string_view message) {
  std::string line(prefix);
  line += platform::printableText(message);
  line += "\n";
  // Results already printed come first on a terminal that shows both.
  streams_.out.flush();
  streams_.err.write(line);
  streams_.err.flush();
}

std::string CliOutput::styled(std::string_view text, Style style) const {
  if (!outColour_) return std::string(text);
  return std::string(escapeOf(style)) + std::string(text) + RESET;
}

}  // namespace torva::cli
