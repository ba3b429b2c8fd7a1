// Where the scripting interface writes: results to standard output, messages to standard error,
// each in colour only where that is wanted. Nothing here wraps lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_options.h"
#include "platform/console.h"
#include "platform/environment.h"

namespace torva::cli {

struct CliStreams {
  platform::OutputStream& out;
  platform::OutputStream& err;
  bool outIsTerminal = false;
  bool errIsTerminal = false;
};

// Whether a stream shows colour: the colour policy of both command lines.
using platform::colourShown;
using platform::environmentValue;

enum class Style { Bold, Good, Bad };

class CliOutput {
 public:
  CliOutput(CliStreams streams, bool outColour, bool errColour, bool quiet)
      : streams_(streams), outColour_(outColour), errColour_(errColour), quiet_(quiet) {}

  // A result, on standard output.
  void result(std::string_view text) { streams_.out.write(text); }
  // An error message, on standard error: "torva: error: " and the message and a line end. The
  // message is one line and may repeat arguments: control characters in it show as '?'.
  void error(std::string_view message);
  // A warning, on standard error: "torva: warning: " and the message and a line end, shown safe
  // as an error is.
  void warning(std::string_view message);
  // A note, on standard error: "torva: note: " and the message and a line end.
  void note(std::string_view message);
  bool quiet() const { return quiet_; }
  // Whether standard output shows colour, for texts that colour more than `styled` does.
  bool outColour() const { return outColour_; }

  // `text` styled for standard output.
  std::string styled(std::string_view text, Style style) const;

  void flush() {
    streams_.out.flush();
    streams_.err.flush();
  }

 private:
  // One message line on standard error.
  void messageLine(std::string_view prefix, std::string_view message);

  CliStreams streams_;
  bool outColour_;
  bool errColour_;
  bool quiet_;
};

}  // namespace torva::cli
