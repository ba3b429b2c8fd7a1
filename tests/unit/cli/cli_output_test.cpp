/*
 * Checks when colour is shown and where text goes. colourShown decides from the mode, the terminal
 * flag and the environment, while CliOutput writes results and errors to separate streams and
 * wraps text in escape codes when it is coloured.
 */
#include "cli/cli_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torva::cli {
namespace {

TEST(CliOutput, ColourFollowsTheModeTheTerminalAndTheEnvironment) {
  struct Case {
    ColorMode mode;
    bool terminal;
    // NAME=value strings. The first one labels a failure, so the list can't be empty.
    std::vector<std::string> environment;
    bool shown;
  };
  // The row with NO_COLOR_X and XTERM shows that variable names must match whole, not by their
  // beginning or end.
  const std::vector<Case> cases = {
      {ColorMode::Auto, true, {"TERM=xterm"}, true},
      {ColorMode::Auto, false, {"TERM=xterm"}, false},
      {ColorMode::Auto, true, {"TERM=xterm", "NO_COLOR=1"}, false},
      // An empty NO_COLOR does not count.
      {ColorMode::Auto, true, {"NO_COLOR="}, true},
      {ColorMode::Auto, true, {"TERM=dumb"}, false},
      {ColorMode::Auto, true, {"NO_COLOR_X=1", "XTERM=dumb"}, true},
      {ColorMode::Always, false, {"NO_COLOR=1", "TERM=dumb"}, true},
      {ColorMode::Never, true, {"TERM=xterm"}, false},
  };
  for (const Case& c : cases) {
    const platform::FixedEnvironment environment(c.environment, "torva");
    EXPECT_EQ(colourShown(c.mode, c.terminal, environment), c.shown)
        << static_cast<int>(c.mode) << " " << c.terminal << " " << c.environment[0];
  }
}

TEST(CliOutput, ErrorsGoToStandardErrorAfterTheResults) {
  platform::StringStream out;
  platform::StringStream err;
  CliOutput output({out, err, false, false}, false, false, true);
  output.result("a result\n");
  output.error("it broke");
  EXPECT_EQ(out.text(), "a result\n");
  EXPECT_EQ(err.text(), "torva: error: it broke\n");
  EXPECT_EQ(output.styled("plain", Style::Bad), "plain");

  CliOutput coloured({out, err, true, true}, true, true, false);
  // 1;31 is bold red, and the closing 0 resets the style so that it doesn't run on into later
  // text.
  EXPECT_EQ(coloured.styled("x", Style::Bad), "\x1b[1;31mx\x1b[0m");
}

}  // namespace
}  // namespace torva::cli
