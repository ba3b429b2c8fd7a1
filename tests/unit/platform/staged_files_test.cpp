/*
 * Checks that a group of output files is prepared aside and appears under its final names when put
 * in place. Staging and directory making return a refusal text, or nothing on success. Putting in
 * place goes through the files in the order they were staged, stops at the first failure and tells
 * which ones made it. What was not put in place is removed, whether the object is dropped or a
 * signal ends the process.
 */
#include "platform/staged_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#endif

#include <string>
#include <vector>

#include "platform/file.h"
#include "support/tool_runner.h"

namespace torva::platform {
namespace {

using torva::testing::ScratchDir;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(StagedFilesTest, NothingIsInPlaceUntilPutInPlaceAndNothingStaysWithoutIt) {
  ScratchDir dir;
  dir.write("answer.bin", std::string("old"));
  const std::string parts = dir.file("parts");
  {
    StagedFiles staged;
    ASSERT_EQ(staged.makeDirectory(parts), std::nullopt);
    ASSERT_EQ(staged.stage(parts + "/a.bin", bytesOf("a"), StagedFiles::Target::Own), std::nullopt);
    ASSERT_EQ(staged.stage(dir.file("answer.bin"), bytesOf("new"), StagedFiles::Target::Answer),
              std::nullopt);
    // The staged content must be neither under the new name nor in the old file yet, although both
    // stage calls have succeeded.
    EXPECT_FALSE(dir.exists("parts/a.bin"));
    EXPECT_EQ(dir.read("answer.bin"), bytesOf("old"));
  }
  // Dropped without being put in place: not even the directory stays.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"answer.bin"});
  EXPECT_EQ(dir.read("answer.bin"), bytesOf("old"));

  // The same steps carried through. This object lives to the end of the test, so the checks below
  // see the result of putInPlace and not of the destructor.
  StagedFiles staged;
  ASSERT_EQ(staged.makeDirectory(parts), std::nullopt);
  ASSERT_EQ(staged.stage(parts + "/a.bin", bytesOf("a"), StagedFiles::Target::Own), std::nullopt);
  ASSERT_EQ(staged.stage(dir.file("answer.bin"), bytesOf("new"), StagedFiles::Target::Answer),
            std::nullopt);
  const StagedFiles::Placed placed = staged.putInPlace();
  EXPECT_EQ(placed.failure, std::nullopt);
  EXPECT_EQ(placed.inPlace, (std::vector<std::string>{parts + "/a.bin", dir.file("answer.bin")}));
  EXPECT_EQ(dir.read("parts/a.bin"), bytesOf("a"));
  EXPECT_EQ(dir.read("answer.bin"), bytesOf("new"));
  // The full listing also shows that no temporary file is left beside the placed ones.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"answer.bin", "parts"}));
}

#ifndef _WIN32  // links, FIFOs and signals; left out under Wine (see tests/wine_exclusions.txt)
TEST(StagedFilesTest, TheToolsOwnNamesHeldByALinkOrAFifoAreRefusedAndNothingIsWritten) {
  ScratchDir dir;
  ScratchDir outside;
  outside.write("victim", std::string("keep"));
  // The link leads into a second scratch directory, so a write that followed it would show up in
  // victim there.
  ASSERT_EQ(::symlink((outside.path() + "/victim").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  StagedFiles staged;
  EXPECT_EQ(staged.stage(dir.file("link"), bytesOf("x"), StagedFiles::Target::Own),
            dir.file("link") +
                " is a symbolic link, not a regular file; the tool writes its own files only as "
                "regular files.");
  EXPECT_EQ(staged.stage(dir.file("fifo"), bytesOf("x"), StagedFiles::Target::Own),
            dir.file("fifo") +
                " is a FIFO, not a regular file; the tool writes its own files only as regular "
                "files.");
  // A refused file is not queued, so a later putInPlace would have nothing to do for it.
  EXPECT_EQ(staged.size(), 0u);
  EXPECT_EQ(outside.read("victim"), bytesOf("keep"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo", "link"}));
}

TEST(StagedFilesTest, ASignalBeforeTheFilesArePutInPlaceLeavesNothing) {
  ScratchDir dir;
  const std::string parts = dir.file("parts");
  // The signal ends the process it is raised in, so this runs in a child. The return codes tell
  // which step failed; 4 means that the process outlived the signal.
  const int status = testing::runInChild([&] {
    installSignalCleanup();
    StagedFiles staged;
    if (staged.makeDirectory(parts)) return 1;
    for (const char* name : {"/a.bin", "/b.bin", "/c.bin"}) {
      if (staged.stage(parts + name, bytesOf(name), StagedFiles::Target::Own)) return 2;
    }
    if (staged.stage(dir.file("answer.bin"), bytesOf("new"), StagedFiles::Target::Answer)) {
      return 3;
    }
    ::raise(SIGTERM);
    return 4;
  });
  // The shell's convention for a process ended by a signal: 128 + 15 = 143.
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(StagedFilesTest, ARenameThatFailsSaysWhichFilesAreInPlace) {
  ScratchDir dir;
  StagedFiles staged;
  ASSERT_EQ(staged.stage(dir.file("a.bin"), bytesOf("a"), StagedFiles::Target::Own), std::nullopt);
  // The file that will fail stands in the middle, so that one rename comes before it and one would
  // come after it.
  ASSERT_EQ(staged.stage(dir.file("b.bin"), bytesOf("b"), StagedFiles::Target::Own), std::nullopt);
  ASSERT_EQ(staged.stage(dir.file("c.bin"), bytesOf("c"), StagedFiles::Target::Own), std::nullopt);
  // b.bin turns into a FIFO after it was staged.
  ASSERT_EQ(::mkfifo(dir.file("b.bin").c_str(), 0600), 0);
  const StagedFiles::Placed placed = staged.putInPlace();
  EXPECT_EQ(placed.inPlace, std::vector<std::string>{dir.file("a.bin")});
  EXPECT_EQ(placed.failure, dir.file("b.bin") + " is a FIFO, not a regular file");
  // The staged object is still alive here, so the temporary files of b.bin and c.bin were removed
  // by putInPlace itself.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(pathKind(dir.file("b.bin")), PathKind::Fifo);
}
#endif

}  // namespace
}  // namespace torva::platform
