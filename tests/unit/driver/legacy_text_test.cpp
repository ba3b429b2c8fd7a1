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
}

// The steps and failures the legacy line words itself come from the message's names and numbers;
// messages it shows only as warning lines show nothing when they are no warning line.
TEST(LegacyText, MessagesAreWordedFromTheirData) {
  using chain::MessageCode;
  using chain::Severity;
  const struct {
    chain::Message message;
    const char* shown;
  } cases[] = {
      {chain::makeMessage(Severity::Info, MessageCode::Combined, "", {"a.rom", "img.bin"}),
       "Combine a.rom file to img.bin...\n"},
      {chain::makeMessage(Severity::Info, MessageCode::BootBlockVgaAdding, "", {"v.rom"}),
       "Adding v.rom into BootBlock ..... "},
      {chain::makeMessage(Severity::Info, MessageCode::BootBlockVgaAdded, ""), "Success\n"},
      {chain::makeMessage(Severity::Error, MessageCode::NoRoom, "", {"img.bin"}, {1, 2, 0x1A2}),
       "img.bin have not enough space for adding ROM. (Over 01A2h bytes)\n\n"},
      {chain::makeMessage(Severity::Error, MessageCode::InputMissing, "", {"OEM0.BIN"}),
       "Not found OEM0.BIN file !!!\n"},
      {chain::makeMessage(Severity::Error, MessageCode::InputMissing, "a.rom can't be opened"),
       "\n"},
      {chain::makeMessage(Severity::Error, MessageCode::IsaAddressMalformed, "", {"C8G0"}),
       "Input parameter C8G0 error."},
      {chain::makeMessage(Severity::Info, MessageCode::DefaultUnopened, "", {"x.exe"}),
       "x.exe file open error !!!\n"},
      {chain::makeMessage(Severity::Info, MessageCode::DefaultUnreadable, "", {"x.exe", "EIO"}),
       "Can't read x.exe file: EIO\n"},
      {chain::makeMessage(Severity::Error, MessageCode::ReleaseRefused, "", {}, {0x3F000}),
       "Can't release: the component at 3F000 lies beyond the component area\n"},
      {chain::makeMessage(Severity::Error, MessageCode::ImageWriteFailed, "past the image"),
       "Can't write the BIOS image\n"},
      {chain::makeMessage(Severity::Error, MessageCode::InputRejected, "bad input"), ""},
  };
  for (const auto& c : cases) {
    platform::StringStream out;
    platform::StringStream err;
    platform::Console console(out, err, false);
    LegacyMessageSink sink(console);
    sink.report(c.message);
    EXPECT_EQ(out.text(), c.shown) << c.shown;
  }
}

// A warning that stands on a line of its own ends the line the text before it left open, and only
// then.
TEST(LegacyText, AWarningOnItsOwnLineEndsAnOpenLineFirst) {
  ImageBuilder builder;
  RunFixture f(builder);
  f.console().print("SLOT1  21   0F41  |  ");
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
