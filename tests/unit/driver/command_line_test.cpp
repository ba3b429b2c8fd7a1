/*
 * Tests the command line loop apart from the real actions. A test writes an image into a scratch
 * directory, scripts FakeActions, calls run() and then checks the recorded calls, the console
 * text, the exit status and the bytes left on disk. The script and the environment must be set
 * before run(), and calls and output pile up over several runs in one test, so loops over cases
 * clear what they compare.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/operations.h"
#include "image/bios_image.h"
#include "image/option_table.h"
#include "lzh/codec_fatal.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/input.h"
#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::driver {
namespace {

using testing::ImageBuilder;

// What an action was asked when the loop called it.
struct Call {
  std::string action;
  int optionKind = 0;
  uint16_t typeCode = 0;
  // Compared as exact text, so the case of the hex digits matters: "400a:0" for /Fnt2 but "40A0:0"
  // for /isa.
  std::string loadAddressText;
  std::string operand;  // "-" when none
  bool extract = false;

  // Lets a test compare the whole list of calls, order included, in one check.
  bool operator==(const Call&) const = default;
};

// Lets a failed comparison print the calls in readable form; the type code is in hex, and the
// stream is set back to decimal for what follows.
std::ostream& operator<<(std::ostream& out, const Call& call) {
  return out << call.action << " kind " << call.optionKind << " type " << std::hex << call.typeCode
             << std::dec << " load " << call.loadAddressText << " operand " << call.operand
             << (call.extract ? " extract" : "");
}

// Records every call; `behaviour` scripts what the action then does and how it ends.
class FakeActions final : public engine::Operations {
 public:
  std::vector<Call> calls;
  // When this is empty, each action just ends with Done.
  std::function<chain::ActionOutcome(chain::ActionContext&, const Call&)> behaviour;

  chain::ActionOutcome list(chain::ActionContext& ctx, const chain::OptionRequest& request,
                            chain::ListingSink&) override {
    return record(ctx, request, "list", false);
  }
  chain::ActionOutcome add(chain::ActionContext& ctx,
                           const chain::OptionRequest& request) override {
    return record(ctx, request, "add", false);
  }
  chain::ActionOutcome bootBlockVga(chain::ActionContext& ctx,
                                    const chain::OptionRequest& request) override {
    return record(ctx, request, "btvga", false);
  }
  // Release and extract arrive through this one method and are both recorded as "release"; only
  // the extract flag tells them apart.
  chain::ActionOutcome releaseOrExtract(chain::ActionContext& ctx,
                                        const chain::OptionRequest& request, bool extract,
                                        release::ReleaseDialogue&) override {
    return record(ctx, request, "release", extract);
  }

 private:
  // Notes the call before the script runs, so an action that ends in a fatal error is still
  // counted. The request is copied into the Call, which lets tests read it after the run has
  // ended.
  chain::ActionOutcome record(chain::ActionContext& ctx, const chain::OptionRequest& request,
                              const char* action, bool extract) {
    Call call{action,
              image::kindNumber(request.kind),
              request.typeCode,
              request.loadAddressText,
              request.operand ? *request.operand : "-",
              extract};
    calls.push_back(call);
    return behaviour ? behaviour(ctx, call) : chain::ActionOutcome::Done;
  }
};

// Adds the bytes from `from` up to but not including `to`, modulo 256. The caller must keep `to`
// within the image, as there is no bounds check.
uint8_t areaSum(const std::vector<uint8_t>& image, uint32_t from, uint32_t to) {
  uint8_t sum = 0;
  for (uint32_t i = from; i < to; ++i) sum = static_cast<uint8_t>(sum + image[i]);
  return sum;
}

class DriverTest : public ::testing::Test {
 protected:
  testing::ScratchDir dir;
  platform::StringStream out;
  platform::StringStream err;
  // Declared after the two streams because it is built on them. The last argument turns terminal
  // attributes off, so the output can be compared without escape sequences.
  platform::Console console{out, err, false};
  platform::StringInput input{""};
  // Entries in NAME=value form, read anew by each run().
  std::vector<std::string> environment;
  FakeActions actions;
  // The bytes of the image last written, the reference for what a run changed or left alone.
  std::vector<uint8_t> original;

  // Writes the image "image.bin" and returns its path.
  std::string writeImage(ImageBuilder& builder) {
    original = builder.build();
    dir.write("image.bin", original);
    return dir.file("image.bin");
  }
  std::string writeImage() {
    ImageBuilder builder(0x40000);
    return writeImage(builder);
  }
  // A 384 KB image whose boot block is banked (bank 15); the checksum page is 0x5F000.
  std::string writeBankedImage() {
    ImageBuilder builder(0x60000);
    builder.bootRecord(2, 0x100, 0x000F, 0x8000);
    return writeImage(builder);
  }
  // Names the image through the environment for a command line that has no image argument. The
  // name is given without ".bin", though the file on disk has it.
  void setLast() { environment.push_back("_last=" + dir.file("image")); }

  // Runs one command line in this process and returns its exit status. The environment is rebuilt
  // on each call, while console, input and actions are shared by the calls of a test.
  int run(const std::vector<std::string>& arguments) {
    platform::FixedEnvironment env(environment, "torva");
    platform::Platform platform{console, input, env};
    return runCommandLine(arguments, platform, actions);
  }
  std::vector<uint8_t> image() { return dir.read("image.bin"); }
  // The output without line ends: long messages wrap at column 80.
  std::string flat() {
    std::string text = out.text();
    std::erase(text, '\n');
    return text;
  }
  // The output after the banner line.
  std::string said() {
    // Without any line end the whole text is returned, so unexpected output still shows up in a
    // failed comparison.
    size_t end = out.text().find('\n');
    return end == std::string::npos ? out.text() : out.text().substr(end + 1);
  }
};

// Option names and the words release and extract are matched without regard to case. /other takes
// its address before the file, and the segment becomes the type code: "8000:0" gives 0x8000.
TEST_F(DriverTest, OptionsReachTheActionsWithTheirTypeCodesAndOperands) {
  std::string path = writeImage();
  EXPECT_EQ(run({path, "/ncr", "a.rom", "/other", "8000:0", "b.bin", "/Fnt2", "f.bin", "/vga",
                 "release", "/ISA", "Extract", "/D"}),
            0);
  const std::vector<Call> expected = {
      {"add", 13, 0x4086, "4086:0", "a.rom", false},
      {"add", 4, 0x8000, "8000:0", "b.bin", false},
      {"add", 20, 0x400A, "400a:0", "f.bin", false},
      {"release", 1, 0x4080, "4080:0", "-", false},
      {"release", 17, 0x40A0, "40A0:0", "-", true},
      {"list", 7, 0xFFFF, "", "-", false},  // /D has no load address of its own
  };
  EXPECT_EQ(actions.calls, expected);
}

// The image must be banked, because /btvga would otherwise end the run before any action. An
// argument that starts a new option is not taken as the operand of the one before, so all three
// calls show "-".
TEST_F(DriverTest, OptionsWithoutOperandAndTheFirstLoadAddress) {
  std::string path = writeBankedImage();
  EXPECT_EQ(run({path, "/btvga", "/logo", "/Acpi"}), 0);
  const std::vector<Call> expected = {
      {"btvga", 37, 0xFFFF, "", "-", false},
      {"add", 5, 0x4000, "4000:0", "-", false},
      {"add", 10, 0x4003, "4003:0", "-", false},
  };
  EXPECT_EQ(actions.calls, expected);
}

TEST_F(DriverTest, IsaAddressIsSteppedOverOnlyWhenItsSegmentIsNotZero) {
  struct Case {
    std::vector<std::string> tail;
    std::vector<std::string> actionsRun;
    uint16_t typeCode;
    const char* loadAddressText;
  };
  // A nonzero segment picks type code 0x40A0 and the loop skips the address, so /D still runs.
  // Without an address the type code is 0x40A4, and 0:0 counts as no address.
  const Case cases[] = {
      {{"/isa", "rom.bin", "C800:0", "/D"}, {"add", "list"}, 0x40A0, "40A0:0"},
      {{"/isa", "rom.bin", "/D"}, {"add", "list"}, 0x40A4, "40A4:0"},
      // 0:0 is then met as an option: a stop.
      {{"/isa", "rom.bin", "0:0", "/D"}, {"add"}, 0x40A4, "40A4:0"},
  };
  for (const Case& test : cases) {
    actions.calls.clear();
    std::vector<std::string> arguments = {writeImage()};
    arguments.insert(arguments.end(), test.tail.begin(), test.tail.end());
    EXPECT_EQ(run(arguments), 0);
    std::vector<std::string> seen;
    for (const Call& call : actions.calls) seen.push_back(call.action);
    EXPECT_EQ(seen, test.actionsRun) << test.tail[2];
    // The checks below read the first call, so an empty list must end the test here.
    ASSERT_FALSE(actions.calls.empty());
    EXPECT_EQ(actions.calls[0].typeCode, test.typeCode) << test.tail[2];
    EXPECT_EQ(actions.calls[0].loadAddressText, test.loadAddressText) << test.tail[2];
  }
}

// None of these stops counts as a failure: each run ends with status 0, and the actions before the
// stop have already been run.
TEST_F(DriverTest, StopRules) {
  struct Case {
    const char* what;
    std::vector<std::string> tail;
    // Includes the action that asked for the stop, as it was called before its outcome was known.
    size_t callsMade;
    std::string message;
  };
  // In the first case /logo runs, "junk" ends the loop and /vga is never reached. A bad /other
  // address ends it before its own action, so no call is made.
  const Case cases[] = {
      {"an argument that is no option", {"/logo", "a.bmp", "junk", "/vga", "v.rom"}, 1, ""},
      {"an action that asks to stop", {"/logo", "stop.bmp", "/vga", "v.rom"}, 1, ""},
      {"a bad /other address",
       {"/other", "80G0:0", "x.bin", "/logo", "a.bmp"},
       0,
       "Input parameter 80G0:0 error."},
      {"/other without an address",
       {"/logo", "a.bmp", "/other"},
       1,
       "Input parameter missing after /other.\n"},
  };
  actions.behaviour = [](chain::ActionContext&, const Call& call) {
    return call.operand == "stop.bmp" ? chain::ActionOutcome::Stop : chain::ActionOutcome::Done;
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    actions.calls.clear();
    out.clear();
    std::vector<std::string> arguments = {writeImage()};
    arguments.insert(arguments.end(), test.tail.begin(), test.tail.end());
    EXPECT_EQ(run(arguments), 0);
    EXPECT_EQ(actions.calls.size(), test.callsMade);
    EXPECT_EQ(said(), test.message);
  }
}

// The image is named only by the environment here. A failed action does not end the loop, so all
// three failures are reported, with Other ahead of PCI although /ncr came first on the command
// line.
TEST_F(DriverTest, ErrorReportNamesTheFailedOptionsAndKeepsTheChecksum) {
  writeImage();
  setLast();
  actions.behaviour = [](chain::ActionContext&, const Call&) {
    return chain::ActionOutcome::Failed;
  };
  EXPECT_EQ(run({"/err", "/vga", "v.rom", "/ncr", "n.rom", "/other", "8000:0", "o.rom"}), 1);
  EXPECT_EQ(said(),
            "\n!!! Combine VGA have some error.\n!!! Combine Other have some error.\n"
            "!!! Combine PCI have some error.\n");
  EXPECT_EQ(image(), original);
}

TEST_F(DriverTest, WithErrEveryFailedOptionIsReportedInTableOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> tail;  // after the image name
    bool banked;
    int status;
    std::string report;  // after the banner (and any message of the loop)
    // Whether the run put a correct checksum byte in place of the wrong one the image starts with.
    bool checksumRewritten;
  };
  const std::string noBtvgaRoom = "has no boot-block VGA room";
  // Two rules meet here. Without /err a plain failure is not reported, the status stays 0 and the
  // checksum is still rewritten. Damaged data gives status 1 and leaves the checksum alone with or
  // without /err, which only adds the report line.
  const Case cases[] = {
      {"a kind past 32",
       {"/err", "/logo2", "fail.bmp"},
       true,
       1,
       "\n!!! Combine Logo2 have some error.\n",
       false},
      {"kinds past 32 after the others",
       {"/err", "/ros", "fail.bin", "/vga", "fail.rom", "/oem7", "fail.bin"},
       true,
       1,
       "\n!!! Combine VGA have some error.\n!!! Combine OEM7 have some error.\n"
       "!!! Combine ROS have some error.\n",
       false},
      {"a failed /btvga",
       {"/err", "/btvga", "fail.rom"},
       true,
       1,
       "\n!!! Combine BTVGA have some error.\n",
       false},
      {"a release that finds nothing",
       {"/err", "/logo3", "release"},
       true,
       1,
       "\n!!! Combine Logo3 have some error.\n",
       false},
      {"damaged data with /err",
       {"/err", "/oem0", "extract"},
       true,
       1,
       "\n!!! Combine OEM0 have some error.\n",
       false},
      {"damaged data without /err", {"/oem0", "extract"}, true, 1, "", false},
      {"a failure without /err", {"/logo2", "fail.bmp", "/ros", "fail.bin"}, true, 0, "", true},
      {"options that worked", {"/err", "/logo2", "a.bmp", "/ros", "b.bin"}, true, 0, "", true},
  };
  // The arguments choose the outcome: extract is Damaged, release is Failed, and an operand that
  // starts with "fail" is Failed. Anything else is Done.
  actions.behaviour = [](chain::ActionContext&, const Call& call) {
    if (call.action == std::string("release")) {
      return call.extract ? chain::ActionOutcome::Damaged : chain::ActionOutcome::Failed;
    }
    return call.operand.rfind("fail", 0) == 0 ? chain::ActionOutcome::Failed
                                              : chain::ActionOutcome::Done;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    out.clear();
    // The image's checksum bytes are wrong, so a rewrite shows.
    ImageBuilder builder(0x60000);
    builder.bootRecord(2, 0x100, 0x000F, 0x8000).noChecksum();
    std::string path = writeImage(builder);
    std::vector<std::string> arguments = c.tail;
    // Puts the image name after /err if the case starts with it, else in front: "/err /logo2
    // fail.bmp" becomes "/err image.bin /logo2 fail.bmp", with the full path as the image name.
    arguments.insert(arguments.begin() + (c.tail[0] == "/err" ? 1 : 0), path);
    EXPECT_EQ(run(arguments), c.status);
    EXPECT_EQ(said(), c.report);
    // The checksum byte is the second to last of the 0x60000 bytes and holds the sum of all bytes
    // before it. Summing `original` is enough because no scripted action changes the image.
    EXPECT_EQ(image()[0x5FFFE] == areaSum(original, 0, 0x5FFFE), c.checksumRewritten);
  }
}

// The default image has no banked boot block. The run ends before /btvga reaches its action, and
// the /logo after it is not run either.
TEST_F(DriverTest, BtvgaWithoutABankedBootBlockSaysSoAndStops) {
  for (bool errorMode : {false, true}) {
    SCOPED_TRACE(errorMode);
    out.clear();
    actions.calls.clear();
    std::vector<std::string> arguments = {writeImage(), "/btvga", "v.rom", "/logo", "a.bmp"};
    if (errorMode) arguments.insert(arguments.begin(), "/err");
    EXPECT_EQ(run(arguments), errorMode ? 1 : 0);
    EXPECT_TRUE(actions.calls.empty());
    // The message holds the scratch path and may wrap anywhere, so it is searched with the line
    // ends taken out.
    const std::string text = flat();
    EXPECT_NE(text.find("WARNING : " + dir.file("image.bin") +
                        " has no boot-block VGA room: /btvga ends the run here."),
              std::string::npos)
        << text;
    // The warning appears in both modes, the line of the error report only with /err.
    EXPECT_EQ(text.find("!!! Combine BTVGA have some error.") != std::string::npos, errorMode);
  }
}

TEST_F(DriverTest, AMissingImageEndsWithStatus1OnlyWithErr) {
  EXPECT_EQ(run({dir.file("missing.bin"), "/D"}), 0);
  EXPECT_EQ(run({"/err", dir.file("missing.bin"), "/D"}), 1);
  EXPECT_TRUE(actions.calls.empty());
}

TEST_F(DriverTest, ChangesArePutInPlaceWithTheChecksumAndTheFileMode) {
  std::string path = writeImage();
  // A mode unlikely to come from default permissions, so a file put in place without the old mode
  // would be noticed.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  actions.behaviour = [](chain::ActionContext& ctx, const Call&) {
    const uint8_t bytes[2] = {0x12, 0x34};
    ctx.image.writeAt(0x20000, bytes, 2);
    return chain::ActionOutcome::Done;
  };
  EXPECT_EQ(run({path, "/logo", "a.bmp", "/D"}), 0);  // a last /D after a write still rewrites
  std::vector<uint8_t> changed = image();
  EXPECT_EQ(changed[0x20000], 0x12);
  EXPECT_EQ(changed[0x20001], 0x34);
  // The checksum of this image lies at 0x30FFE, not at the end of the file. The sum stops just
  // before it, so the stored byte does not count itself.
  uint8_t sum = areaSum(changed, 0, 0x30FFE);
  EXPECT_EQ(changed[0x30FFE], sum);
  // The second byte moved by as much as the first.
  EXPECT_EQ(static_cast<uint8_t>(changed[0x30FFF] - changed[0x30FFE]),
            static_cast<uint8_t>(original[0x30FFF] - original[0x30FFE]));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // No work file may remain beside the image.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.bin"});
}

TEST_F(DriverTest, AnImageReachedThroughASymbolicLinkIsChangedWhereItLies) {
  writeImage();
  // The link lives in another directory, so a file written beside the link instead of beside its
  // target can be told apart.
  testing::ScratchDir elsewhere;
  std::string link = elsewhere.file("link.bin");
  ASSERT_TRUE(testing::makeSymbolicLink(dir.file("image.bin"), link));
  actions.behaviour = [](chain::ActionContext& ctx, const Call&) {
    const uint8_t byte = 0x5A;
    ctx.image.writeAt(0x20000, &byte, 1);
    return chain::ActionOutcome::Done;
  };
  EXPECT_EQ(run({link, "/logo", "a.bmp"}), 0);
  // Replacing the link itself by a regular file would leave the real image with its old bytes.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(image()[0x20000], 0x5A);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.bin"});
}

TEST_F(DriverTest, AListingOnlyRunLeavesTheFileAsItWasModificationTimeIncluded) {
  ImageBuilder builder(0x40000);
  builder.noChecksum();  // wrong checksum bytes would be rewritten by any other run
  std::string path = writeImage(builder);
  // A year back, so that any write during the run moves the time visibly, however coarse the file
  // system's time stamps are.
  const auto old = std::filesystem::last_write_time(path) - std::chrono::hours(24 * 365);
  std::filesystem::last_write_time(path, old);
  EXPECT_EQ(run({path, "/D"}), 0);
  // Shows that the listing did run; otherwise an unchanged file would prove nothing.
  ASSERT_EQ(actions.calls.size(), 1u);
  EXPECT_EQ(std::filesystem::last_write_time(path), old);
  EXPECT_EQ(image(), original);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.bin"});
}

TEST_F(DriverTest, AFatalCodecErrorLeavesTheImageUnchanged) {
  std::string path = writeImage();
  // The return type has to be spelled out: no path returns a value, so the lambda would otherwise
  // be deduced as void and not fit `behaviour`.
  actions.behaviour = [](chain::ActionContext& ctx, const Call&) -> chain::ActionOutcome {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Changes the image before the error, so the test shows that a change already made is dropped
    // too.
    ctx.image.writeAt(0x10000, bytes, 4);
    lzh::codecFatal(lzh::HEADER_SUM_ERROR);
  };
  EXPECT_EQ(run({path, "/logo", "a.bmp", "/vga", "v.rom"}), 1);
  // The fatal error ends the whole run, so /vga is never called.
  EXPECT_EQ(actions.calls.size(), 1u);
  EXPECT_EQ(said(), "Header sum error\n");
  EXPECT_EQ(image(), original);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.bin"});
}

TEST_F(DriverTest, AFailedWriteLeavesTheImageUnchanged) {
  std::string path = writeImage();
  actions.behaviour = [](chain::ActionContext& ctx, const Call&) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ctx.image.writeAt(0x10000, bytes, 4);
    // 0x3FFFE + 4 is 0x40002, two bytes past the 0x40000 image. The action still reports Done, so
    // the run has to learn of the failure from the image, and the valid write before it must not
    // reach the file either.
    ctx.image.writeAt(0x3FFFE, bytes, 4);  // past the end: refused
    return chain::ActionOutcome::Done;
  };
  EXPECT_EQ(run({path, "/logo", "a.bmp"}), 1);
  EXPECT_NE(flat().find("failed; the image was left as it was"), std::string::npos) << said();
  EXPECT_EQ(image(), original);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.bin"});
}

TEST_F(DriverTest, WithoutABootRecordTheChecksumBytesAreNotWritten) {
  ImageBuilder builder(0x40000);
  builder.noBootRecord();
  std::string path = writeImage(builder);
  actions.behaviour = [](chain::ActionContext& ctx, const Call&) {
    const uint8_t byte = 0x77;
    ctx.image.writeAt(0x10000, &byte, 1);
    return chain::ActionOutcome::Done;
  };
  // The missing checksum is only warned about: the change is saved and the status is 0.
  EXPECT_EQ(run({path, "/logo", "a.bmp"}), 0);
  EXPECT_NE(flat().find("checksum bytes not written"), std::string::npos) << said();
  // Differs from the original in one byte, so a checksum written anywhere in the file would fail
  // the comparison.
  std::vector<uint8_t> expected = original;
  expected[0x10000] = 0x77;
  EXPECT_EQ(image(), expected);
}

}  // namespace
}  // namespace torva::driver
