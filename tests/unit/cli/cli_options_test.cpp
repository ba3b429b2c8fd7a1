/*
 * Passes argument vectors to parseOptions, whose result holds either a CliOptions or a UsageError,
 * and checks which of the two came back and what it contains. Accepted and refused command lines
 * are tables walked by a loop. The list of operations has a test of its own, because its order and
 * its typed requests have no column in the table.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace torva::cli {
namespace {

// The rows fill these fields by position. Swapping json and quiet here would still compile, but it
// would exchange what the rows expect.
struct Accepted {
  std::vector<std::string> args;
  Command command;
  // Empty in the --help and --version rows, even where the arguments name a.bin.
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
    // Labels a failure with the first and last argument, so a row needs at least one argument.
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const auto parsed = parseOptions(c.args);
    // GoogleTest evaluates the text after << only when the assertion fails, so
    // std::get<UsageError> can't throw on a good parse.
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
  // Each row breaks one rule: no image, no command, two commands, two images, an unknown colour
  // mode, --color without its value, a misspelt option and an unknown short option.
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
    // Checks only that there is a message, so its wording can change without touching this test.
    EXPECT_FALSE(std::get<UsageError>(parsed).message.empty());
  }
}

// The operations keep the order of the command line across the options that give them.
TEST(CliOptions, OperationsInTheOrderGiven) {
  // The operations are followed by --dry-run, -o and the image, none of which may turn up among
  // the operations.
  const auto parsed =
      parseOptions({"--release", "pci:A", "--extract", "#2=two.rom", "--add", "other=o.bin@8000:0",
                    "--release", "logo", "--extract-all", "parts", "--add", "vga=dir/v.rom",
                    "--dry-run", "-o", "out.bin", "in.bin"});
  ASSERT_TRUE(std::holds_alternative<CliOptions>(parsed)) << std::get<UsageError>(parsed).message;
  const CliOptions& options = std::get<CliOptions>(parsed);
  EXPECT_EQ(options.command, Command::Edit);
  EXPECT_EQ(options.image, "in.bin");
  EXPECT_TRUE(options.dryRun);
  EXPECT_EQ(options.output, "out.bin");
  std::vector<std::string> texts;
  for (const Operation& operation : options.operations) texts.push_back(operation.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"--release pci:A", "--extract #2=two.rom",
                                             "--add other=o.bin@8000:0", "--release logo",
                                             "--extract-all parts", "--add vga=dir/v.rom"}));
  ASSERT_EQ(options.operations.size(), 6u);
  // std::get throws when the request holds another type, so this line checks the kind of request
  // too. The size check above keeps the indexes in range.
  const auto& extract = std::get<ExtractRequest>(options.operations[1].request);
  EXPECT_EQ(extract.selector.index, 2u);
  EXPECT_EQ(extract.file, "two.rom");
  const auto& add = std::get<AddRequest>(options.operations[2].request);
  // The part after @ is read as hexadecimal: 8000:0 gives segment 0x8000.
  EXPECT_EQ(add.segment, 0x8000);
  EXPECT_EQ(std::get<ExtractAllRequest>(options.operations[4].request).directory, "parts");
}

}  // namespace
}  // namespace torva::cli
