// POSIX processes, signals, FIFOs, devices and links throughout: left out under Wine (see
// tests/wine_exclusions.txt).
#ifndef _WIN32
#include "platform/cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "support/tool_runner.h"
#include "unit/platform/child_process.h"

namespace torva::platform {
namespace {

using testing::runInChild;
using torva::testing::ScratchDir;

// True only if the whole text was written and the close succeeded too, since an error may show up
// only at the close.
bool writeText(const std::string& path, const std::string& text) {
  std::optional<File> file = File::open(path, OpenMode::Create);
  return file && file->write(text.data(), text.size()) == text.size() && file->close();
}

// A guard may be given a name before its file exists. Its destructor then finds nothing to remove,
// and that must do no harm.
TEST(TempFileGuardTest, ANameThatWasNeverCreatedIsRemovedHarmlessly) {
  ScratchDir dir;
  {
    TempFileGuard guard(dir.file("never"));
    EXPECT_TRUE(guard.active());
  }
  EXPECT_TRUE(dir.entries().empty());
}

// The guard owns the name and the File owns the open handle, so closing the file leaves it on disk
// until the guard goes out of scope.
TEST(CreateFreshWorkFileTest, MakesANewRegisteredFileOpenForWriting) {
  ScratchDir dir;
  File file;
  std::string path;
  {
    std::optional<TempFileGuard> guard = createFreshWorkFile(dir.path(), ".torva-", &file);
    ASSERT_TRUE(guard.has_value());
    path = guard->path();
    // rfind with position 0 tests whether the path starts with the directory and the prefix.
    EXPECT_EQ(path.rfind(dir.file(".torva-"), 0), 0u) << path;
    EXPECT_EQ(file.write("abc", 3), 3u);
    EXPECT_TRUE(file.close());
    EXPECT_EQ(dir.read(path.substr(dir.path().size() + 1)), std::vector<uint8_t>({'a', 'b', 'c'}));
  }
  EXPECT_TRUE(dir.entries().empty());
  // The directory does not exist, so no file can be made and no guard is returned.
  EXPECT_FALSE(createFreshWorkFile(dir.file("gone"), ".torva-").has_value());
}

// The signal handler removes every registered file, then ends the process by the signal.
TEST(SignalCleanupTest, ASignalRemovesRegisteredFilesAndEndsWithTheSignal) {
  ScratchDir dir;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    // The handler and the raised signal belong to the child alone. A child ended by a signal runs
    // no destructors, so files that are gone afterwards were removed by the handler.
    const int status = runInChild([&] {
      installSignalCleanup();
      std::optional<TempFileGuard> guard = createFreshWorkFile(dir.path(), ".torva-");
      // The second guard only names a file that is written afterwards, so both ways of registering
      // are covered.
      TempFileGuard named(dir.file("FILE_BUF.BIN"));
      if (!guard || !writeText(named.path(), "work")) return 1;
      ::raise(signalNumber);
      // Reached only if the signal did not end the process; the child would then exit with 2
      // instead of being ended by the signal.
      return 2;
    });
    EXPECT_EQ(status, 128 + signalNumber);
    EXPECT_TRUE(dir.entries().empty());
  }
}

// The commit: a signal during it waits; committed, the run goes on to its normal end.
// Thousands of names at once (an edit that stages a file per extract): every one is known to the
// handler, and a directory registered before them goes too once they are gone.
TEST(SignalCleanupTest, ThousandsOfRegisteredFilesAndTheirDirectoryAreRemoved) {
  ScratchDir dir;
  const int status = runInChild([&] {
    installSignalCleanup();
    const std::string sub = dir.file("sub");
    // Registered before the files in it, and a directory can be removed only when it is empty. The
    // handler therefore can't simply go through the names in the order they were registered and
    // stop there.
    TempFileGuard directory(sub);
    if (!directory.registered() || ::mkdir(sub.c_str(), 0777) != 0) return 1;
    std::vector<TempFileGuard> guards;
    for (int i = 0; i < 3000; ++i) {
      // The registration is checked before the file is written, so no file comes into being that
      // the handler does not know. As the vector grows the guards change their place in memory,
      // and their registrations have to survive that.
      guards.emplace_back(sub + "/f" + std::to_string(i));
      if (!guards.back().registered() || !writeText(guards.back().path(), "x")) return 2;
    }
    // Names given up again make room that later names take.
    for (int i = 0; i < 100; ++i) guards[static_cast<size_t>(i)].keep();
    // A kept file belongs to no guard any more, so it is deleted by hand. If it stayed, the
    // directory could not be removed at the end.
    for (int i = 0; i < 100; ++i) {
      ::unlink((sub + "/f" + std::to_string(i)).c_str());
      guards.emplace_back(sub + "/g" + std::to_string(i));
      if (!guards.back().registered() || !writeText(guards.back().path(), "y")) return 3;
    }
    ::raise(SIGTERM);
    return 4;
  });
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_TRUE(dir.entries().empty());
}

// Once committed() has been called, the held signal is not delivered when the section ends, so the
// child gets to its normal exit code 0. Otherwise a run could look interrupted although its result
// is in place.
TEST(CommitSectionTest, ASignalDuringACommittedSectionIsHeldAndTheRunEndsNormally) {
  ScratchDir dir;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    const int status = runInChild([&] {
      installSignalCleanup();
      {
        CommitSection section;
        ::raise(signalNumber);
        if (!writeText(dir.file("image.bin"), "committed")) return 1;
        section.committed();
      }
      // The report after the commit is not cut short by a later signal either.
      ::raise(signalNumber);
      return writeText(dir.file("report"), "done") ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.read("report"), std::vector<uint8_t>({'d', 'o', 'n', 'e'}));
  }
}

// Without committed() the signal is only put off: it ends the process when the section closes,
// before "after" can be written. The work file is removed by the handler, while "inside" stays
// because it was never registered.
TEST(CommitSectionTest, ASignalDuringASectionThatDidNotCommitTakesEffectAtItsEnd) {
  ScratchDir dir;
  const int status = runInChild([&] {
    installSignalCleanup();
    std::optional<TempFileGuard> copy = createFreshWorkFile(dir.path(), ".torva-");
    if (!copy) return 1;
    {
      CommitSection section;
      ::raise(SIGTERM);
      // Still running: the section is not split.
      if (!writeText(dir.file("inside"), "reached")) return 2;
    }
    (void)writeText(dir.file("after"), "must not be reached");
    return 3;
  });
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"inside"}));
}

// A section that neither commits nor sees a signal leaves no trace, so a later signal ends the
// process as usual.
TEST(CommitSectionTest, WithoutASignalTheSectionChangesNothing) {
  const int status = runInChild([] {
    installSignalCleanup();
    { CommitSection section; }
    ::raise(SIGINT);
    return 0;
  });
  EXPECT_EQ(status, 128 + SIGINT);
}

#ifdef TORVA_FAULT_POINTS
// The setting is a step name, with a signal number after a colon if wanted; without one SIGINT is
// raised. Numbers 15 and 1 are SIGTERM and SIGHUP. A name that matches no step raises nothing, so
// that run ends with 0.
TEST(FaultPointTest, TheNamedStepRaisesTheSignalGiven) {
  ScratchDir dir;
  ASSERT_TRUE(writeText(dir.file("image.bin"), "old"));
  struct Case {
    std::string setting;
    int status;
  };
  const Case cases[] = {{"rename", 128 + SIGINT},
                        {"rename:15", 128 + SIGTERM},
                        {"fsync-directory:1", 128 + SIGHUP},
                        {"unknown-step", 0}};
  for (const Case& c : cases) {
    // The variable is set in the child, so it does not carry over to the next case.
    const int status = runInChild([&] {
      installSignalCleanup();
      ::setenv("TORVA_FAULT_SIGNAL", c.setting.c_str(), 1);
      std::optional<TempFileGuard> copy = createFreshWorkFile(dir.path(), ".torva-");
      if (!copy || !writeText(copy->path(), "new")) return 1;
      if (!replaceFileDurably(copy->path(), dir.file("image.bin"))) return 2;
      // After the replacement the copy has become the image, so the guard has to give up its name.
      copy->keep();
      return 0;
    });
    EXPECT_EQ(status, c.status) << c.setting;
  }
  // Interrupted at the rename, the image stayed; the last run committed.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"image.bin"}));
}

// Checks the moment when the file is made: a signal there must not leave a file behind that the
// handler does not know.
TEST(FaultPointTest, ASignalAtTheCreationOfAWorkFileLeavesNoFile) {
  ScratchDir dir;
  const int status = runInChild([&] {
    installSignalCleanup();
    ::setenv("TORVA_FAULT_SIGNAL", "create-work-file:15", 1);
    std::optional<TempFileGuard> copy = createFreshWorkFile(dir.path(), ".torva-");
    return 0;
  });
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_TRUE(dir.entries().empty());
}

// Goes through the steps of the replacement one by one. With the section held, the signal may not
// stop the work halfway at any of them, so the child exits with 0 and the new image is complete.
TEST(FaultPointTest, ASignalAtAnyStepOfAHeldCommitLeavesTheCommittedResult) {
  for (const char* step :
       {"open-copy", "stat-image", "fchown", "fchmod", "fsync-copy", "close-copy", "rename",
        "open-directory", "fsync-directory", "close-directory"}) {
    // A new directory for each step, so that each one starts from the old image and a result left
    // by an earlier step can't pass for its own.
    ScratchDir dir;
    ASSERT_TRUE(writeText(dir.file("image.bin"), "old"));
    const int status = runInChild([&] {
      installSignalCleanup();
      ::setenv("TORVA_FAULT_SIGNAL", step, 1);
      std::optional<TempFileGuard> copy = createFreshWorkFile(dir.path(), ".torva-");
      if (!copy || !writeText(copy->path(), "new")) return 1;
      // Opened before the replacement so that its first step is covered already. Declared after
      // the guard, it also ends before the guard does.
      CommitSection section;
      if (!replaceFileDurably(copy->path(), dir.file("image.bin"))) return 2;
      copy->keep();
      // Called only after the replacement succeeded and the guard let go of the name. Without it
      // the held SIGINT would take effect when the section ends, and the status would be 128 +
      // SIGINT.
      section.committed();
      return 0;
    });
    EXPECT_EQ(status, 0) << step;
    EXPECT_EQ(dir.read("image.bin"), std::vector<uint8_t>({'n', 'e', 'w'})) << step;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"image.bin"})) << step;
  }
}
#endif

}  // namespace
}  // namespace torva::platform
#endif
