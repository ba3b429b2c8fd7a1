// The edits of both command lines in the surroundings a user gives them: a dry run and a failing
// edit that leave the directory as it was, a current directory that may not be written, a
// bitmap whose colours a logo cannot keep, and files named like the legacy line's work files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "support/demo_dir.h"
#include "support/demo_image.h"
#include "support/image_builder.h"
#include "support/test_material.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

const char* const IMAGE = "demo.bin";
constexpr time_t OLD_TIME = 1000000000;

// Every entry of a directory with its bytes and modification time.
struct Entry {
  Bytes bytes;
  time_t mtime = 0;
  bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> snapshot(const ScratchDir& dir) {
  std::map<std::string, Entry> entries;
  for (const std::string& name : dir.entries()) {
    struct stat info {};
    EXPECT_EQ(::lstat(dir.file(name).c_str(), &info), 0) << name;
    // Only a regular file's bytes are read: reading a FIFO would wait for a writer.
    entries[name] = {S_ISREG(info.st_mode) ? dir.read(name) : Bytes(), info.st_mtime};
  }
  return entries;
}

void ageEverything(const ScratchDir& dir) {
  const utimbuf old{OLD_TIME, OLD_TIME};
  for (const std::string& name : dir.entries()) {
    ASSERT_EQ(::utime(dir.file(name).c_str(), &old), 0) << name;
  }
}

std::string quoted(const std::string& word) {
  std::string text = "'";
  text += word;
  text += '\'';
  return text;
}

// Runs the tool in `dir` with the directory made read-only for it: as an ordinary user, since
// root writes through file modes.
ToolRun runInReadOnlyDir(const ScratchDir& dir, const std::vector<std::string>& args,
                         const std::string& answers = "") {
  std::string command;
  if (::geteuid() == 0) command = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  command += quoted(TORVA_BINARY);
  for (const std::string& arg : args) {
    command += ' ';
    command += quoted(arg);
  }
  if (answers.empty()) {
    command += " < /dev/null";
  } else {
    command += " <<'EOF'\n";
    command += answers;
    command += "EOF\n";
  }
  EXPECT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  ToolRun run = runShell(dir, command);
  EXPECT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  return run;
}

bool canRunAsAnotherUser() { return ::geteuid() != 0 || haveProgram("setpriv"); }

// Each line of standard error is one whole message of the tool.
void expectWholeLines(const std::string& err) {
  size_t start = 0;
  while (start < err.size()) {
    const size_t end = err.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "a message without its line end\n" << err;
    EXPECT_EQ(err.compare(start, 7, "torva: "), 0) << err.substr(start, end - start);
    start = end + 1;
  }
}

TEST(EditSurroundings, ADryRunAndAFailingEditLeaveTheDirectoryAsItWas) {
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"--add", "vga=vga.rom", "--dry-run"}, 0},
      {{"--add", "logo=pic.bmp", "--release", "pci", "--dry-run"}, 0},
      {{"--add", "vga=pic.bmp"}, 1},
      {{"--release", "logo", "--add", "pci=missing.rom"}, 1},
      {{"--add", "vga=vga.rom", "--add", "pci=pic.bmp", "--output", "out.bin"}, 1},
  };
  for (const auto& [operations, status] : cases) {
    std::string trace;
    for (const std::string& word : operations) {
      trace += word;
      trace += ' ';
    }
    SCOPED_TRACE(trace);
    DemoDir demo;
    const ScratchDir& dir = demo.dir;
    // The user's own files of the names the legacy line uses for its work files.
    dir.write("bios.rom", demoImage());
    dir.write("TavixBmp.bmp", std::string("my picture"));
    ageEverything(dir);
    const auto before = snapshot(dir);
    std::vector<std::string> args = operations;
    args.push_back(IMAGE);
    const ToolRun run = runTool(TORVA_BINARY, dir, args);
    EXPECT_EQ(run.status, status) << run.err;
    EXPECT_TRUE(snapshot(dir) == before) << run.out << run.err;
    expectWholeLines(run.err);
  }
}

TEST(EditSurroundings, AnEditInAReadOnlyDirectoryWritesItsOutputElsewhere) {
  TORVA_REQUIRE_MATERIAL(canRunAsAnotherUser(), "setpriv (to run as an ordinary user)");
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  ScratchDir elsewhere;
  ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0777), 0);
  const std::vector<std::string> edit = {"--add", "vga=vga.rom", "--add", "logo=pic.bmp"};
  const auto before = snapshot(dir);

  std::vector<std::string> dry = edit;
  dry.insert(dry.end(), {"--dry-run", IMAGE});
  const ToolRun dryRun = runInReadOnlyDir(dir, dry);
  EXPECT_EQ(dryRun.status, 0) << dryRun.out << dryRun.err;

  std::vector<std::string> args = edit;
  args.insert(args.end(), {"--output", elsewhere.file("out.bin"), IMAGE});
  const ToolRun run = runInReadOnlyDir(dir, args);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(snapshot(dir) == before);

  // The same edit in a directory that may be written gives the same bytes.
  DemoDir writable;
  std::vector<std::string> same = edit;
  same.insert(same.end(), {"--output", "out.bin", IMAGE});
  ASSERT_EQ(runTool(TORVA_BINARY, writable.dir, same).status, 0);
  EXPECT_EQ(elsewhere.read("out.bin"), writable.dir.read("out.bin"));
  EXPECT_EQ(elsewhere.entries(), std::vector<std::string>{"out.bin"});
}

TEST(EditSurroundings, ColoursALogoCannotKeepAreAWarningAndStrictFails) {
  {
    DemoDir demo;
    const ScratchDir& dir = demo.dir;
    dir.write("lossy.bmp", lossyLogoBitmap());
    const ToolRun run = runTool(TORVA_BINARY, dir, {"--add", "logo=lossy.bmp", IMAGE});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("torva: warning: lossy.bmp has more colours than a logo keeps; ", 0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find(" pixels changed colour.\n"), std::string::npos) << run.err;
    expectWholeLines(run.err);
    EXPECT_NE(dir.read(IMAGE), demoImage());
    // The legacy line says the same of the same file.
    dir.write("legacy.bin", demoImage());
    const ToolRun legacy = runTool(TORVA_BINARY, dir, {"legacy.bin", "/logo", "lossy.bmp"});
    EXPECT_NE(legacy.out.find("WARNING : lossy.bmp has more colours than a logo keeps; "),
              std::string::npos)
        << legacy.out;
    EXPECT_EQ(dir.read("legacy.bin"), dir.read(IMAGE));
  }
  for (const bool toOutput : {false, true}) {
    SCOPED_TRACE(toOutput ? "to --output" : "in place");
    DemoDir demo;
    const ScratchDir& dir = demo.dir;
    dir.write("lossy.bmp", lossyLogoBitmap());
    ageEverything(dir);
    const auto before = snapshot(dir);
    std::vector<std::string> args = {"--strict", "--add", "logo=lossy.bmp"};
    if (toOutput) args.insert(args.end(), {"--output", "out.bin"});
    args.push_back(IMAGE);
    const ToolRun run = runTool(TORVA_BINARY, dir, args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("torva: warning: lossy.bmp has more colours"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("torva: error: operation 1 (--add logo=lossy.bmp) failed: "),
              std::string::npos)
        << run.err;
    expectWholeLines(run.err);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(snapshot(dir) == before);
  }
}

TEST(EditSurroundings, AFailureReasonIsOneLineInTheUsersWords) {
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  Bytes deep = lossyLogoBitmap();
  deep[28] = 8;
  dir.write("deep.bmp", deep);
  const ToolRun run = runTool(TORVA_BINARY, dir, {"--add", "logo=deep.bmp", IMAGE});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "torva: error: operation 1 (--add logo=deep.bmp) failed: deep.bmp is an 8-bit bitmap; "
            "a logo needs a 16-colour (4-bit) bitmap; nothing was written\n");
}

// The legacy listing decodes microcode in memory: a directory it may not write still shows every
// record, and one line says that its work file could not be written.
TEST(EditSurroundings, ALegacyListingInAReadOnlyDirectoryShowsEveryMicrocodeRecord) {
  TORVA_REQUIRE_MATERIAL(canRunAsAnotherUser(), "setpriv (to run as an ordinary user)");
  ScratchDir dir;
  dir.write(IMAGE, demoImage());
  const ToolRun run = runInReadOnlyDir(dir, {IMAGE, "/D"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{IMAGE});

  ScratchDir writable;
  writable.write(IMAGE, demoImage());
  const ToolRun usual = runTool(TORVA_BINARY, writable, {IMAGE, "/D"});
  std::string expected = usual.out;
  expected += "\nCan't write the work file FILE_BUF.BIN here; the listing is whole without it.\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_NE(usual.out.find("SLOT1  2C   0686  |  MOBILE 0A   0665  |  SLOT2  10   0673  |  "
                           "PPGA   03   0652\nSLOT1  08   068A  |  "),
            std::string::npos)
      << usual.out;
}

// Release and extract write no work file, so the user's files of those names stay as they were,
// and so does a release or extract in a directory that may not be written.
TEST(EditSurroundings, LegacyReleaseAndExtractLeaveFilesOfWorkFileNamesAlone) {
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  dir.write("FILE_BUF.BIN", std::string("mine"));
  dir.write("original.tmp", std::string("mine too"));
  // Not even a FIFO of a work file's name stops a run that writes no work file.
  ASSERT_EQ(::mkfifo(dir.file("CPU_FILE.STV").c_str(), 0600), 0);
  ageEverything(dir);
  const ToolRun extracted = runTool(TORVA_BINARY, dir, {IMAGE, "/logo", "extract"}, "logo.out\n");
  EXPECT_EQ(extracted.status, 0) << extracted.out;
  const ToolRun released = runTool(TORVA_BINARY, dir, {IMAGE, "/pci", "release"});
  EXPECT_EQ(released.status, 0) << released.out;
  const auto after = snapshot(dir);
  EXPECT_EQ(after.at("FILE_BUF.BIN").bytes, Bytes({'m', 'i', 'n', 'e'}));
  EXPECT_EQ(after.at("FILE_BUF.BIN").mtime, OLD_TIME);
  EXPECT_EQ(after.at("original.tmp").mtime, OLD_TIME);
  EXPECT_TRUE(after.count("logo.out") == 1);
  struct stat fifo {};
  ASSERT_EQ(::lstat(dir.file("CPU_FILE.STV").c_str(), &fifo), 0);
  EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
}

// A file of a work file's name that holds what the tool's own never would is the user's: the
// legacy line refuses before it reads anything, in one line naming it. Its own work file from an
// earlier run is overwritten as always.
TEST(EditSurroundings, ALegacyRunRefusesToOverwriteTheUsersFileOfAWorkFileName) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* says;
  } cases[] = {
      {"bios.rom", {"/vga", "vga.rom"}, "bios.rom is not a member archive"},
      {"bios.rom", {"/oem0", "pic.bmp"}, "bios.rom is not a member archive"},
      {"TavixBmp.bmp", {"/logo", "pic.bmp"}, "TavixBmp.bmp is not a logo"},
      {"FILE_BUF.BIN", {"/D"}, "FILE_BUF.BIN is not a member"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.options[0]);
    DemoDir demo;
    const ScratchDir& dir = demo.dir;
    // The image's own bytes, or for FILE_BUF.BIN (which may hold any member) a text.
    if (std::string(c.name) == "FILE_BUF.BIN") {
      dir.write(c.name, std::string("my notes on this image"));
    } else {
      dir.write(c.name, demoImage());
    }
    ageEverything(dir);
    const auto before = snapshot(dir);
    std::vector<std::string> args = {IMAGE};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = runTool(TORVA_BINARY, dir, args);
    EXPECT_EQ(run.status, 1) << run.out;
    const size_t banner = run.out.find('\n') + 1;
    EXPECT_EQ(run.out.substr(banner),
              std::string(c.says) + ": the run would overwrite it; rename it first.\n");
    EXPECT_TRUE(snapshot(dir) == before);
  }
  // The member archive an earlier add left is the tool's own.
  DemoDir demo;
  const ScratchDir& dir = demo.dir;
  ASSERT_EQ(runTool(TORVA_BINARY, dir, {IMAGE, "/oem0", "pic.bmp"}).status, 0);
  ASSERT_TRUE(dir.exists("bios.rom"));
  const ToolRun again = runTool(TORVA_BINARY, dir, {IMAGE, "/oem1", "vga.rom"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out.find("rename it first"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace torva::testing
