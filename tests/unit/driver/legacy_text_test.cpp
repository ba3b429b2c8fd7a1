#include "driver/legacy_text.h"

#include <gtest/gtest.h>

#include <string>

#include "chain/action.h"
#include "platform/console.h"
#include "support/image_builder.h"
#include "support/run_fixture.h"

namespace torva::driver {
namespace {

using testing::ImageBuilder;
using testing::RunFixture;

// What an action words as a warning line comes out on the console exactly as worded, however the
// wording starts and ends; what it only records shows nothing.
TEST(LegacyText, WarningLinesAreShownAsWorded) {
  const struct {
    const char* wording;
    const char* shown;
  } cases[] = {
      {"WARNING : LOGO BitMap \"a.bmp\" is damaged.",
       "WARNING : LOGO BitMap \"a.bmp\" is damaged.\n"},
      {"WARNING: tight mark", "WARNING: tight mark\n"},
      {"CAUTION : This [a.rom] ISA ROM Exist", "CAUTION : This [a.rom] ISA ROM Exist\n"},
      {"CAUTION: tight caution", "CAUTION: tight caution\n"},
      {"The ROM Not VGA BIOS\n", "The ROM Not VGA BIOS\n\n"},
      {"Can't open x file\n\n", "Can't open x file\n\n\n"},
  };
  for (const auto& c : cases) {
    ImageBuilder builder;
    RunFixture f(builder);
    chain::warn(f.ctx(), chain::MessageCode::InputRejected, c.wording);
    EXPECT_EQ(f.out(), c.shown) << c.wording;
  }
  ImageBuilder builder;
  RunFixture f(builder);
  chain::record(f.ctx(), chain::Severity::Error, chain::MessageCode::InputMissing, "a.rom gone");
  EXPECT_EQ(f.out(), "");
}

// A refused or failed release is worded from its message's data; other messages that are no
// warning line are worded by their operation and show nothing here.
TEST(LegacyText, ReleaseFailuresAreWordedFromTheirData) {
  ImageBuilder builder;
  RunFixture f(builder);
  chain::record(f.ctx(), chain::Severity::Error, chain::MessageCode::ReleaseRefused,
                "VGA ROM[1] \"v.rom\" at 3F000 lies beyond the component area", {0x3F000});
  chain::record(f.ctx(), chain::Severity::Error, chain::MessageCode::ImageWriteFailed,
                "a write reached past the image");
  chain::record(f.ctx(), chain::Severity::Error, chain::MessageCode::NoRoom, "no room", {1, 2});
  EXPECT_EQ(f.out(),
            "Can't release: the component at 3F000 lies beyond the component area\n"
            "Can't write the BIOS image\n");
}

// A warning that stands on a line of its own ends the line the text before it left open, and only
// then.
TEST(LegacyText, AWarningOnItsOwnLineEndsAnOpenLineFirst) {
  ImageBuilder builder;
  RunFixture f(builder);
  f.ctx().console.print("SLOT1  21   0F41  |  ");
  chain::warnOnOwnLine(f.ctx(), chain::MessageCode::MicrocodeTableEnds, "WARNING : cut short.");
  chain::warnOnOwnLine(f.ctx(), chain::MessageCode::WorkFilesUnwritten, "Not written.");
  EXPECT_EQ(f.out(), "SLOT1  21   0F41  |  \nWARNING : cut short.\nNot written.\n");
}

// On a terminal the whole wording is bright, its own line ends included, and the line end that
// closes the warning comes after the attribute is back to normal.
TEST(LegacyText, BrightCoversTheWholeWording) {
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, true);
  LegacyMessageSink sink(console);
  chain::Message message;
  message.warningLine = true;
  message.mark = chain::Mark::Warning;
  message.text = "x.rom is damaged.";
  message.blankLinesAfter = 1;
  sink.report(message);
  EXPECT_EQ(out.text(), "\x1b[1mWARNING : x.rom is damaged.\n\x1b[0m\n");
}

}  // namespace
}  // namespace torva::driver
