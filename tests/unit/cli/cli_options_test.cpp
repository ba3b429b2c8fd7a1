#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace torva::cli {
namespace {

struct Accepted {
  std::vector<std::string> args;
  Command command;
  std::string image;
  bool json;
  bool quiet;
  ColorMode color;
};

TEST(CliOptions, AcceptedCommandLines) {
  const std::vector<Accepted> cases = {
      {{"--list", "a.bin"}, Command::List, "a.bin", false, false, ColorMode::Auto},
      {{"--verify", "--json", "a.bin"}, Command::Verify, "a.bin", true, false, ColorMode::Auto},
      {{"--list", "a.bin", "--json", "-q"}, Command::List, "a.bin", true, true, ColorMode::Auto},
      {{"--verify", "--quiet", "--color=never", "a.bin"},
       Command::Verify,
       "a.bin",
       false,
       true,
       ColorMode::Never},
      {{"--list", "--color", "always", "a.bin"},
       Command::List,
       "a.bin",
       false,
       false,
       ColorMode::Always},
      // After "--" a name that begins with dashes is the image.
      {{"--list", "--", "--odd.bin"}, Command::List, "--odd.bin", false, false, ColorMode::Auto},
      // --help and --version win over everything else.
      {{"--help", "--list"}, Command::Help, "", false, false, ColorMode::Auto},
      {{"--version", "--verify", "a.bin"}, Command::Version, "", false, false, ColorMode::Auto},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const auto parsed = parseOptions(c.args);
    ASSERT_TRUE(std::holds_alternative<CliOptions>(parsed)) << std::get<UsageError>(parsed).message;
    const CliOptions& options = std::get<CliOptions>(parsed);
    EXPECT_EQ(options.command, c.command);
    EXPECT_EQ(options.image, c.image);
    EXPECT_EQ(options.json, c.json);
    EXPECT_EQ(options.quiet, c.quiet);
    EXPECT_EQ(options.color, c.color);
  }
}

TEST(CliOptions, RefusedCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {"--list"},
      {"--json", "a.bin"},
      {"--list", "--verify", "a.bin"},
      {"--list", "a.bin", "b.bin"},
      {"--list", "--color=rainbow", "a.bin"},
      {"--list", "--color"},
      {"--lsit", "a.bin"},
      {"--list", "-x", "a.bin"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    const auto parsed = parseOptions(args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    EXPECT_FALSE(std::get<UsageError>(parsed).message.empty());
  }
}

}  // namespace
}  // namespace torva::cli
