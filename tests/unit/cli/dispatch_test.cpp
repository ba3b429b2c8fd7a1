#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lzh/codec_fatal.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/input.h"

namespace torva::cli {
namespace {

struct Ran {
  // Differs from the statuses expected below until runTool has returned.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the scripting interface with a legacy front end whose usage text (asked for by --help)
// throws what `fail` throws: an exception from anywhere below reaches the one handler.
Ran runWithFailingUsage(const std::function<void()>& fail) {
  // The same two streams serve the console and the CliStreams, so text written by either route is
  // captured.
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  platform::StringInput input("");
  platform::FixedEnvironment environment({}, "torva");
  platform::Platform platform{console, input, environment};
  const LegacyFrontEnd legacy{
      [](const std::vector<std::string>&, platform::Platform&) { return 0; },
      [&fail](const platform::Environment&) {
        // Throws in these tests. The return after it gives the lambda its string result.
        fail();
        return std::string();
      }};
  Ran ran;
  ran.status = runTool({"--help"}, platform, {out, err, false, false}, legacy);
  ran.out = out.text();
  ran.err = err.text();
  return ran;
}

TEST(Dispatch, EveryExceptionEndsInOneMessageAndItsStatus) {
  const Ran unexpected = runWithFailingUsage([] { throw std::runtime_error("out of order"); });
  EXPECT_EQ(unexpected.status, STATUS_UNUSABLE_IMAGE);
  EXPECT_EQ(unexpected.err, "torva: error: internal error: out of order; nothing was written\n");
  EXPECT_EQ(unexpected.out, "");

  // A codec failure has its own status, and its text appears without the "internal error" prefix
  // that other exceptions get.
  const Ran codec = runWithFailingUsage([] { lzh::codecFatal("Bad table"); });
  EXPECT_EQ(codec.status, STATUS_FAILED);
  EXPECT_EQ(codec.err, "torva: error: Bad table; nothing was written\n");

  // An int has no what(), so the message can give no detail.
  const Ran anything = runWithFailingUsage([] { throw 42; });
  EXPECT_EQ(anything.status, STATUS_UNUSABLE_IMAGE);
  EXPECT_EQ(anything.err, "torva: error: internal error; nothing was written\n");
}

TEST(Dispatch, TheFirstArgumentPicksTheFrontEnd) {
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  platform::StringInput input("");
  platform::FixedEnvironment environment({}, "torva");
  platform::Platform platform{console, input, environment};
  // Outlives the lambda that fills it by reference, and collects the arguments of the three legacy
  // runs in order.
  std::vector<std::vector<std::string>> legacyRuns;
  const LegacyFrontEnd legacy{
      [&legacyRuns](const std::vector<std::string>& arguments, platform::Platform&) {
        // The 7 below is an arbitrary status that must come back from runTool unchanged.
        legacyRuns.push_back(arguments);
        return 7;
      },
      [](const platform::Environment&) { return std::string("legacy usage\n"); }};
  const CliStreams streams{out, err, false, false};
  EXPECT_EQ(runTool({"img.bin", "/D"}, platform, streams, legacy), 7);
  // The leading "--" is dropped, and the name after it goes to the legacy front end although it
  // begins with dashes.
  EXPECT_EQ(runTool({"--", "--odd.bin", "/D"}, platform, streams, legacy), 7);
  EXPECT_EQ(runTool({}, platform, streams, legacy), 7);
  EXPECT_EQ(legacyRuns,
            (std::vector<std::vector<std::string>>{{"img.bin", "/D"}, {"--odd.bin", "/D"}, {}}));
  EXPECT_EQ(runTool({"--help"}, platform, streams, legacy), STATUS_DONE);
  // Searches instead of comparing, so other help text may surround the legacy usage.
  EXPECT_NE(out.text().find("legacy usage\n"), std::string::npos);
  // Still three: --help asked for the usage text without running the legacy front end.
  EXPECT_EQ(legacyRuns.size(), 3u);
}

}  // namespace
}  // namespace torva::cli
