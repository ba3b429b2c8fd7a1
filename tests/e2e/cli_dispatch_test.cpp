// Which interface a command line reaches, the scripting interface's exit statuses, --help and
// --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/checked_json.h"
#include "support/demo_image.h"
#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

// Each test runs the built program in its own scratch directory and judges the run by exit status
// and captured output. The legacy line opens its output with this banner, while the scripting runs
// checked for it must not contain it, so its presence tells which interface took the command line.
// Later tests pin the exit statuses, the JSON form of the same answers and the use of colour.
const std::string BANNER = "TORVA V2.01A (C) torva developers\n";

TEST(CliDispatchE2e, DoubleDashHandsTheRestToTheLegacyLine) {
  ScratchDir dir;
  // Both files hold the same bytes, so the two listings can differ only where the name is printed.
  dir.write("--odd.bin", demoImage());
  dir.write("odd.bin", demoImage());
  const ToolRun odd = runTool(TORVA_BINARY, dir, {"--", "--odd.bin", "/D"});
  const ToolRun plain = runTool(TORVA_BINARY, dir, {"odd.bin", "/D"});
  EXPECT_EQ(odd.status, 0);
  ASSERT_EQ(plain.status, 0);
  // The same listing, but for the image's name in the heading ("%12s").
  std::string expected = plain.out;
  // Both strings are 24 characters long: the two dashes take the place of two padding spaces, so
  // the columns after the name stay put. If the heading is absent, find gives npos and replace
  // throws, which fails the test.
  expected.replace(expected.find("  odd.bin BIOS component"), 24, "--odd.bin BIOS component");
  EXPECT_EQ(odd.out, expected);

  // "--" alone is the legacy line without arguments: its usage text.
  const ToolRun alone = runTool(TORVA_BINARY, dir, {"--"});
  EXPECT_EQ(alone.status, 0);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means
  // "begins with".
  EXPECT_EQ(alone.out.rfind(BANNER + "Syntax:\n", 0), 0u) << alone.out;
}

TEST(CliDispatchE2e, ArgumentsNotBeginningWithTwoDashesStayLegacy) {
  ScratchDir dir;
  dir.write("-x.bin", demoImage());
  const ToolRun run = runTool(TORVA_BINARY, dir, {"-x.bin", "/D"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind(BANNER, 0), 0u);
  EXPECT_NE(run.out.find("-x.bin BIOS component"), std::string::npos);
  // A legacy option in the first place is legacy too, and "--list" later is only an argument.
  const ToolRun later = runTool(TORVA_BINARY, dir, {"-x.bin", "--list"});
  EXPECT_EQ(later.out.rfind(BANNER + "Syntax:\n", 0), 0u) << later.out;
}

TEST(CliDispatchE2e, ShortOptionsFirstSelectTheScriptingInterface) {
  ScratchDir dir;
  dir.write("in.bin", demoImage());
  for (const auto& [name, bytes] : demoInputs()) dir.write(name, bytes);
  // Taken before any run, so that it can show both that out.bin was changed and that in.bin was
  // not.
  const std::vector<uint8_t> before = dir.read("in.bin");
  // -o first: the edit runs and writes its result to out.bin, the image stays.
  const ToolRun output =
      runTool(TORVA_BINARY, dir, {"-o", "out.bin", "--add", "vga=vga.rom", "in.bin"});
  EXPECT_EQ(output.status, 0) << output.out << output.err;
  EXPECT_EQ(output.out.find(BANNER), std::string::npos) << output.out;
  ASSERT_TRUE(dir.exists("out.bin"));
  EXPECT_NE(dir.read("out.bin"), before);
  EXPECT_EQ(dir.read("in.bin"), before);
  const ToolRun verify = runTool(TORVA_BINARY, dir, {"--verify", "out.bin"});
  EXPECT_EQ(verify.status, 0) << verify.out;
  // -q first: the quiet verification prints nothing for an intact image.
  const ToolRun quiet = runTool(TORVA_BINARY, dir, {"-q", "--verify", "in.bin"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  // A short option the interface does not have is the legacy line's image name.
  const ToolRun other = runTool(TORVA_BINARY, dir, {"-z", "/D"});
  // The legacy line reports a missing image in its text alone; the status is still 0.
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(other.out, BANNER + "-z file not found");
}

TEST(CliDispatchE2e, HelpShowsBothInterfaces) {
  ScratchDir dir;
  const ToolRun run = runTool(TORVA_BINARY, dir, {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char* part : {"torva --list [--json] IMAGE", "torva --verify", "--color WHEN",
                           "Exit status:", "  3  the image cannot be used", "Syntax:\n",
                           "InputFile [/D|logo|vga....] [RomFile|Release|Extract]\n"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
  }
  // The legacy usage text appears here without the banner that precedes it on the legacy line.
  EXPECT_EQ(run.out.find(BANNER), std::string::npos);
}

TEST(CliDispatchE2e, VersionIsOneLine) {
  ScratchDir dir;
  const ToolRun run = runTool(TORVA_BINARY, dir, {"--version"});
  EXPECT_EQ(run.status, 0);
  // The std::string comes first because two character pointers cannot be joined with +.
  EXPECT_EQ(run.out, std::string("torva ") + TORVA_VERSION + "\n");
  EXPECT_EQ(run.err, "");
}

TEST(CliDispatchE2e, VersionAndHelpAsJson) {
  ScratchDir dir;
  const ToolRun version = runTool(TORVA_BINARY, dir, {"--version", "--json"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(checkedJson("version", version.out)["version"], TORVA_VERSION);
  // Here --json comes first, in the version run it comes last: either order has to work.
  const ToolRun help = runTool(TORVA_BINARY, dir, {"--json", "--help"});
  EXPECT_EQ(help.status, 0);
  const nlohmann::json document = checkedJson("help", help.out);
  EXPECT_NE(document["scripting"].get<std::string>().find("torva --list"), std::string::npos);
  EXPECT_EQ(document["legacy"].get<std::string>().rfind("Syntax:\n", 0), 0u);
}

TEST(CliDispatchE2e, ExitStatuses) {
  ScratchDir dir;
  dir.write("demo.bin", demoImage());
  // 0x1FFFF bytes is one short of 128 KiB (0x20000).
  dir.write("small.bin", std::vector<uint8_t>(0x1FFFF, 0xFF));
  // A large image with no "-LH" anywhere: nothing to walk.
  dir.write("blank.bin", std::vector<uint8_t>(0x60000, 0xFF));
  std::vector<uint8_t> stale = demoImage();
  // Flipping one bit leaves an image that can still be walked, so --verify must answer 1, a failed
  // verification, and not 3, an unusable image.
  stale[0x30FFE] ^= 1;
  dir.write("stale.bin", stale);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;  // the start of standard error
  };
  // Status 2 is for a command line that makes no sense, 3 for an image that cannot be used.
  // other.bin is never created, yet its row expects 2: the count of images is judged before a
  // missing file matters. Rows with an empty error leave standard error unchecked, since an empty
  // prefix matches whatever was printed.
  const std::vector<Case> cases = {
      {{"--list", "demo.bin"}, 0, ""},
      {{"--verify", "demo.bin"}, 0, ""},
      {{"--verify", "stale.bin"}, 1, ""},
      {{"--list"}, 2, "torva: error: no image named"},
      {{"--frobnicate", "demo.bin"}, 2, "torva: error: The following argument was not expected"},
      {{"--list", "--verify", "demo.bin"}, 2, "torva: error: --list and --verify"},
      {{"--list", "demo.bin", "other.bin"}, 2, "torva: error: more than one image"},
      {{"--json", "demo.bin"}, 2, "torva: error: nothing to do"},
      {{"--color=sometimes", "--list", "demo.bin"}, 2, "torva: error: --color"},
      {{"--list", "missing.bin"}, 3, "torva: error: missing.bin: no such file\n"},
      {{"--verify", "small.bin"}, 3, "torva: error: small.bin: too small"},
      {{"--list", "."}, 3, "torva: error: .: not a regular file\n"},
      {{"--verify", "blank.bin"}, 3, "torva: error: blank.bin: holds no compressed component"},
  };
  std::vector<std::pair<std::string, std::string>> failures;  // held against their schema
  for (const Case& c : cases) {
    // The size check is for the row that holds "--list" alone.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const ToolRun run = runTool(TORVA_BINARY, dir, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.substr(0, c.error.size()), c.error);
    // One row already carries --json. Its first run prints a document, so the check for empty
    // output is skipped, and its second run repeats the same arguments.
    const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
    // Status 1 is left out because a failed verification may still print its findings on standard
    // output.
    if (c.status >= 2 && !json) {
      EXPECT_EQ(run.out, "");
    }
    // With --json a failure is also one document on standard output, with the same status.
    std::vector<std::string> withJson = c.args;
    if (!json) withJson.insert(withJson.begin(), "--json");
    const ToolRun documented = runTool(TORVA_BINARY, dir, withJson);
    EXPECT_EQ(documented.status, c.status) << documented.err;
    EXPECT_EQ(documented.err.substr(0, c.error.size()), c.error);
    // Only statuses 2 and 3 give a "failure" document; a failed verification with status 1 is not
    // counted among them.
    if (c.status >= 2) {
      EXPECT_EQ(nlohmann::json::parse(documented.out)["status"], c.status);
      failures.emplace_back("failure", documented.out);
    }
  }
  // The documents are collected and checked in one call after the loop, so a problem reported here
  // is outside the per-case trace.
  EXPECT_EQ(schemaProblems(failures), "");
}

TEST(CliDispatchE2e, ColourOnlyWhenAskedOrOnATerminal) {
  ScratchDir dir;
  std::vector<uint8_t> stale = demoImage();
  // The damaged image gives --verify something to report, and so something to colour.
  stale[0x30FFE] ^= 1;
  dir.write("stale.bin", stale);
  const ToolRun plain = runTool(TORVA_BINARY, dir, {"--verify", "stale.bin"});
  // Standard output is captured here and is no terminal, so without --color no escape character
  // may appear.
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  const ToolRun always = runTool(TORVA_BINARY, dir, {"--color=always", "--verify", "stale.bin"});
  // This is the terminal sequence for bold red.
  EXPECT_NE(always.out.find("\x1b[1;31m"), std::string::npos);
  // Even with TERM naming a terminal type, --color=never must keep escapes out.
  const ToolRun never =
      runTool(TORVA_BINARY, dir, {"--color=never", "--verify", "stale.bin"}, "", {"TERM=xterm"});
  EXPECT_EQ(never.out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace torva::testing
