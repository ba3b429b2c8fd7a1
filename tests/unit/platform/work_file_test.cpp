// POSIX processes, signals, FIFOs, devices and links throughout: left out under Wine (see
// tests/wine_exclusions.txt).
#ifndef _WIN32
#include "platform/work_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace torva::platform {
namespace {

using torva::testing::ScratchDir;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Device nodes can only be made by root; CI runs as root and must not skip.
bool mayMakeDevices() {
  if (::geteuid() == 0) return true;
  const char* ci = std::getenv("CI");
  // An empty CI variable counts as unset. With it set, a run without root goes on and fails at
  // mknod, where it can be seen, instead of being skipped.
  return ci != nullptr && *ci != '\0';
}

// A directory holding every kind of name a work file or an answer may meet.
struct Zoo {
  ScratchDir dir;
  // These are EXPECT checks because the ASSERT macros return from the function, which a
  // constructor doesn't allow. The link targets are relative and so are looked up in the scratch
  // directory itself.
  Zoo() {
    dir.write("victim", std::string("precious"));
    dir.write("regular", std::string("old"));
    EXPECT_EQ(::symlink("victim", dir.file("link").c_str()), 0);
    EXPECT_EQ(::symlink("nothing", dir.file("dangling").c_str()), 0);
    EXPECT_EQ(::mkdir(dir.file("directory").c_str(), 0755), 0);
    EXPECT_EQ(::symlink("directory", dir.file("link-to-directory").c_str()), 0);
    EXPECT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  }
};

TEST(WorkFileRefusalTest, NamesThatAreNotRegularFilesAreRefused) {
  Zoo zoo;
  EXPECT_EQ(workFileRefusal(zoo.dir.file("missing")), std::nullopt);
  EXPECT_EQ(workFileRefusal(zoo.dir.file("regular")), std::nullopt);
  const struct {
    const char* name;
    // A work file's name is judged without following links: link-to-directory is reported as a
    // link, although the answer checks further down call the same name a directory.
    const char* kind;
  } refused[] = {{"link", "a symbolic link"},
                 {"dangling", "a symbolic link"},
                 {"directory", "a directory"},
                 {"link-to-directory", "a symbolic link"},
                 {"fifo", "a FIFO"}};
  for (const auto& r : refused) {
    EXPECT_EQ(workFileRefusal(zoo.dir.file(r.name)),
              "Work file " + zoo.dir.file(r.name) + " is " + r.kind +
                  ", not a regular file; remove it and run again.");
  }
  EXPECT_EQ(workFileRefusal("/dev/null"),
            "Work file /dev/null is a character device, not a regular file; remove it and run "
            "again.");
}

TEST(WorkFileTest, DataGoesToAFreshFileRenamedOverTheName) {
  Zoo zoo;
  std::string reason;
  for (const char* name : {"regular", "missing"}) {
    // A value means that the data is already under its final name; the guard then owns that name.
    // On failure there is no guard and the reason holds the text.
    std::optional<TempFileGuard> placed =
        writeWorkFile(zoo.dir.file(name), bytesOf("new data"), reason);
    ASSERT_TRUE(placed.has_value()) << reason;
    EXPECT_EQ(zoo.dir.read(name), bytesOf("new data"));
    // Without this the guard would remove the name at the end of the loop body, and the listing
    // below would lack both regular and missing.
    placed->keep();
  }
  // Nothing but the names themselves: the fresh files were renamed, not copied.
  EXPECT_EQ(zoo.dir.entries(),
            (std::vector<std::string>{"dangling", "directory", "fifo", "link", "link-to-directory",
                                      "missing", "regular", "victim"}));
}

TEST(WorkFileTest, ThePlacedNameIsRemovedWithItsGuardUnlessKept) {
  ScratchDir dir;
  std::string reason;
  {
    std::optional<TempFileGuard> placed =
        writeWorkFile(dir.file("FILE_BUF.BIN"), bytesOf("x"), reason);
    ASSERT_TRUE(placed.has_value()) << reason;
    EXPECT_TRUE(dir.exists("FILE_BUF.BIN"));
  }
  // The guard died with the block above. An empty directory shows that the placed name went with
  // it and that no temporary file was left beside it.
  EXPECT_TRUE(dir.entries().empty());
}

TEST(WorkFileTest, RefusedNamesAreLeftAsTheyWereAndNothingIsLeftBehind) {
  Zoo zoo;
  // Taken before the attempts, so that the comparison at the end catches a removed name as well as
  // a forgotten temporary file.
  const std::vector<std::string> before = zoo.dir.entries();
  for (const char* name : {"link", "dangling", "directory", "link-to-directory", "fifo"}) {
    std::string reason;
    EXPECT_FALSE(writeWorkFile(zoo.dir.file(name), bytesOf("evil"), reason).has_value()) << name;
    // Only the part common to all kinds is looked for, as the kind itself differs from name to
    // name.
    EXPECT_NE(reason.find("not a regular file"), std::string::npos) << reason;
  }
  EXPECT_EQ(zoo.dir.read("victim"), bytesOf("precious"));
  EXPECT_EQ(pathKind(zoo.dir.file("link")), PathKind::SymbolicLink);
  EXPECT_EQ(pathKind(zoo.dir.file("fifo")), PathKind::Fifo);
  EXPECT_EQ(zoo.dir.entries(), before);
}

TEST(WorkFileTest, ANameThatBecomesALinkBeforeTheRenameIsRefused) {
  ScratchDir dir;
  dir.write("victim", std::string("precious"));
  std::string reason;
  // The name is still free, so creation succeeds and the data goes to a file under another name.
  // This is what opens the gap between the first check and the rename that the test is about.
  std::optional<WorkFile> work = WorkFile::create(dir.file("original.tmp"), reason);
  ASSERT_TRUE(work.has_value()) << reason;
  ASSERT_EQ(work->file().write("evil", 4), 4u);
  ASSERT_EQ(::symlink("victim", dir.file("original.tmp").c_str()), 0);
  // The name is judged again here, just before the rename, and the link that has appeared
  // meanwhile is refused.
  EXPECT_FALSE(work->putInPlace(reason).has_value());
  EXPECT_EQ(dir.read("victim"), bytesOf("precious"));
  // The work object is still in scope, so its fresh file was removed by the failed putInPlace and
  // not by a destructor.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"original.tmp", "victim"}));
}

TEST(WorkFileTest, AFailedWriteIsReportedAndLeavesNoFile) {
  ScratchDir dir;
  std::string reason;
  EXPECT_FALSE(writeWorkFile(dir.file("gone/FILE_BUF.BIN"), bytesOf("x"), reason).has_value());
  // The directory gone doesn't exist, so the fresh file can't be made there. The message still
  // speaks of the name asked for, not of the temporary one.
  EXPECT_EQ(reason, "Work file " + dir.file("gone/FILE_BUF.BIN") +
                        " can't be created: No such file or directory");
  EXPECT_TRUE(dir.entries().empty());
}

TEST(AnswerTargetTest, EachKindOfNameHasItsPlace) {
  Zoo zoo;
  const struct {
    std::string answer;
    // A free name counts as Replaced too. FIFOs and character devices are written into, because a
    // rename over them would put a plain file in their place and their readers would get nothing.
    AnswerPlace place;
    std::string reason;
  } cases[] = {
      {zoo.dir.file("regular"), AnswerPlace::Replaced, ""},
      {zoo.dir.file("missing"), AnswerPlace::Replaced, ""},
      {zoo.dir.file("link"), AnswerPlace::Replaced, ""},
      {zoo.dir.file("fifo"), AnswerPlace::WrittenInto, ""},
      {"/dev/null", AnswerPlace::WrittenInto, ""},
      {zoo.dir.file("directory"), AnswerPlace::Refused,
       zoo.dir.file("directory") + " is a directory; the data can't be written there."},
      {zoo.dir.file("link-to-directory"), AnswerPlace::Refused,
       zoo.dir.file("link-to-directory") + " is a directory; the data can't be written there."},
      {zoo.dir.file("dangling"), AnswerPlace::Refused,
       zoo.dir.file("dangling") +
           " is a symbolic link to nothing; the data can't be written there."},
  };
  for (const auto& c : cases) {
    // Unlike a work file, an answer may be a link. It is then judged by its target, which is why
    // link-to-directory is refused with the text for a directory and dangling has a text of its
    // own.
    const AnswerTarget target = answerTarget(c.answer);
    EXPECT_EQ(target.place, c.place) << c.answer;
    EXPECT_EQ(target.reason, c.reason) << c.answer;
  }
  // A link is followed: the file it names is the one replaced.
  EXPECT_EQ(answerTarget(zoo.dir.file("link")).path, resolvePath(zoo.dir.file("victim")));
}

TEST(AnswerTargetTest, SocketsAndBlockDevicesAreRefused) {
  ScratchDir dir;
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.file("socket");
  // Strictly less leaves room for the closing zero, which the zeroed address supplies, since copy
  // writes none.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // bind makes the name in the directory; nobody has to listen on the socket for its kind to be
  // seen.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(answerTarget(socketPath).place, AnswerPlace::Refused);
  EXPECT_EQ(answerTarget(socketPath).reason,
            socketPath + " is a socket; the data can't be written there.");
  ::close(sock);

  // The socket has been checked by now, so a skip here loses the block device part alone.
  if (!mayMakeDevices()) GTEST_SKIP() << "making a block device needs root";
  ASSERT_EQ(::mknod(dir.file("block").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
  EXPECT_EQ(answerTarget(dir.file("block")).place, AnswerPlace::Refused);
}

TEST(WriteAnswerTest, AReplacedFileGetsTheDataAndKeepsItsPermissions) {
  Zoo zoo;
  // With the usual umask of 022 a new file would get 0644, so finding 0640 afterwards shows that
  // the old mode was carried over.
  ASSERT_EQ(::chmod(zoo.dir.file("victim").c_str(), 0640), 0);
  EXPECT_EQ(writeAnswer(zoo.dir.file("link"), bytesOf("logo")), std::nullopt);
  EXPECT_EQ(zoo.dir.read("victim"), bytesOf("logo"));
  // The data went to victim, and the link is still a link: the target was replaced, not the name
  // that was given.
  EXPECT_EQ(pathKind(zoo.dir.file("link")), PathKind::SymbolicLink);
  EXPECT_EQ(fileInfo(zoo.dir.file("victim"))->mode, 0640u);
  EXPECT_EQ(writeAnswer(zoo.dir.file("new"), bytesOf("rom")), std::nullopt);
  EXPECT_EQ(zoo.dir.read("new"), bytesOf("rom"));
}

TEST(WriteAnswerTest, AFifoGetsTheDataWrittenIntoIt) {
  ScratchDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The two ends of a FIFO wait for each other, so the reader has to be a process of its own.
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // Copies what comes through the FIFO into a file, then ends.
    FILE* in = std::fopen(fifo.c_str(), "rb");
    // Opening the FIFO for reading returns once a writer has come, so received is made only after
    // that.
    FILE* out = std::fopen(dir.file("received").c_str(), "wb");
    if (in == nullptr || out == nullptr) ::_exit(1);
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) std::fputc(c, out);
    ::_exit(std::fclose(out) == 0 ? 0 : 1);
  }
  // The child may not have opened its end yet. That is no failure, because writeAnswer gives a
  // reader some time to come.
  EXPECT_EQ(writeAnswer(fifo, bytesOf("extracted")), std::nullopt);
  int status = 0;
  // The child must have ended before received is read, or the file could still be incomplete.
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dir.read("received"), bytesOf("extracted"));
  EXPECT_EQ(pathKind(fifo), PathKind::Fifo);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo", "received"}));
}

TEST(WriteAnswerTest, AFifoWhoseReaderGoesAwayIsAFailedWriteNotTheEndOfTheRun) {
  ScratchDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  // This reader takes one character and exits, which closes the last reading end while the parent
  // is still writing.
  if (reader == 0) {
    FILE* in = std::fopen(fifo.c_str(), "rb");
    ::_exit(in != nullptr && std::fgetc(in) != EOF ? 0 : 1);
  }
  // More than a pipe holds, so that the write outlives the reader.
  const std::vector<uint8_t> data(4 << 20, 0x55);
  // The data is 4 MiB, while a Linux pipe holds 64 KiB by default, so the write is still going on
  // when the reader leaves. It then fails with EPIPE, whose text is Broken pipe.
  EXPECT_EQ(writeAnswer(fifo, data), fifo + " can't be written: Broken pipe");
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  // By default SIGPIPE ends the process. If it was merely held back during the write, it would
  // still be pending and strike later, so none may be left over.
  sigset_t pending;
  ASSERT_EQ(::sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(WriteAnswerTest, ACharacterDeviceIsWrittenIntoNotReplaced) {
  ScratchDir dir;
  if (!mayMakeDevices()) GTEST_SKIP() << "making a character device needs root";
  // A null device and a full one of the test's own, in the test directory.
  ASSERT_EQ(::mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(::mknod(dir.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  EXPECT_EQ(writeAnswer(dir.file("null"), bytesOf("extracted")), std::nullopt);
  EXPECT_EQ(pathKind(dir.file("null")), PathKind::CharacterDevice);
  // The full device can be opened but refuses writes, so this is the text of a failed write, not
  // of a failed opening.
  EXPECT_EQ(writeAnswer(dir.file("full"), bytesOf("extracted")),
            dir.file("full") + " can't be written: No space left on device");
  EXPECT_EQ(pathKind(dir.file("full")), PathKind::CharacterDevice);
  // No temporary file stands beside the devices, and both names are still there.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"full", "null"}));
}

TEST(WriteAnswerTest, AFifoThatNoProcessReadsIsAFailureNotAWaitForGood) {
  ScratchDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No reader exists and an ordinary open for writing would block, so the call has to give up by
  // itself.
  EXPECT_EQ(writeAnswer(fifo, bytesOf("extracted")),
            fifo + " is a FIFO that no process reads; the data can't be written there.");
  EXPECT_EQ(pathKind(fifo), PathKind::Fifo);
  // A reader that comes a moment later still gets the data.
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    ::usleep(300 * 1000);
    FILE* in = std::fopen(fifo.c_str(), "rb");
    if (in == nullptr) ::_exit(1);
    // The word extracted has nine characters. Exit code 2 tells of a wrong amount of data, 1 of a
    // FIFO that couldn't be opened.
    int count = 0;
    while (std::fgetc(in) != EOF) ++count;
    ::_exit(count == 9 ? 0 : 2);
  }
  // The reader opens its end about 300 ms after the fork, so the wait inside writeAnswer has to be
  // longer than that. Shortening it below this delay makes the test fail.
  EXPECT_EQ(writeAnswer(fifo, bytesOf("extracted")), std::nullopt);
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_EQ(status, 0);
}

TEST(OwnFileRefusalTest, OnlyAMissingNameOrARegularFileMayBecomeTheToolsOwnFile) {
  Zoo zoo;
  EXPECT_EQ(ownFileRefusal(zoo.dir.file("regular")), std::nullopt);
  // The directory holds no file called new, so this is the case of a missing name.
  EXPECT_EQ(ownFileRefusal(zoo.dir.file("new")), std::nullopt);
  const struct {
    const char* name;
    // The same kinds are refused as for work files and links are not followed here either, but the
    // text doesn't ask to remove the name.
    const char* kind;
  } refused[] = {{"link", "a symbolic link"},
                 {"dangling", "a symbolic link"},
                 {"directory", "a directory"},
                 {"fifo", "a FIFO"}};
  for (const auto& r : refused) {
    EXPECT_EQ(ownFileRefusal(zoo.dir.file(r.name)),
              zoo.dir.file(r.name) + " is " + r.kind +
                  ", not a regular file; the tool writes its own files only as regular files.");
  }
  EXPECT_EQ(ownFileRefusal("/dev/null"),
            "/dev/null is a character device, not a regular file; the tool writes its own files "
            "only as regular files.");
}

TEST(WriteAnswerTest, RefusedAnswersLeaveEverythingAsItWas) {
  Zoo zoo;
  // Compared at the end to show that neither refusal made a file, not even the one that the
  // dangling link names.
  const std::vector<std::string> before = zoo.dir.entries();
  EXPECT_EQ(writeAnswer(zoo.dir.file("directory"), bytesOf("x")),
            zoo.dir.file("directory") + " is a directory; the data can't be written there.");
  EXPECT_EQ(writeAnswer(zoo.dir.file("dangling"), bytesOf("x")),
            zoo.dir.file("dangling") +
                " is a symbolic link to nothing; the data can't be written there.");
  EXPECT_EQ(zoo.dir.entries(), before);
}

}  // namespace
}  // namespace torva::platform
#endif

// On every system, Windows included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/work_file.h"
#include "support/tool_runner.h"

namespace torva::platform {
namespace {

TEST(WorkFileEverywhereTest, WorkFilesAndAnswersReplaceRegularFilesAndRefuseDirectories) {
  // Inside torva::platform the name testing finds torva::testing before the namespace of
  // GoogleTest.
  testing::ScratchDir dir;
  dir.write("original.tmp", std::string("old"));
  // The line end matters on Windows: a file opened in text mode would store it as \r\n, and the
  // bytes read back would differ.
  const std::vector<uint8_t> data{'n', 'e', 'w', '\n'};
  std::string reason;
  std::optional<TempFileGuard> placed = writeWorkFile(dir.file("original.tmp"), data, reason);
  ASSERT_TRUE(placed.has_value()) << reason;
  placed->keep();
  EXPECT_EQ(dir.read("original.tmp"), data);

  dir.write("answer.bin", std::string("old"));
  EXPECT_EQ(writeAnswer(dir.file("answer.bin"), data), std::nullopt);
  EXPECT_EQ(dir.read("answer.bin"), data);
  EXPECT_EQ(writeAnswer(dir.file("fresh.bin"), data), std::nullopt);
  EXPECT_EQ(dir.read("fresh.bin"), data);

  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
  // The wording is left open here; what counts on all systems is that a directory is refused with
  // some reason.
  EXPECT_NE(writeAnswer(dir.file("folder"), data), std::nullopt);
  EXPECT_TRUE(workFileRefusal(dir.file("folder")).has_value());
  EXPECT_FALSE(writeWorkFile(dir.file("folder"), data, reason).has_value());
  EXPECT_NE(reason, "");
  // The refused writes to folder left neither a temporary file nor a changed name behind.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"answer.bin", "folder", "fresh.bin", "original.tmp"}));
}

}  // namespace
}  // namespace torva::platform
