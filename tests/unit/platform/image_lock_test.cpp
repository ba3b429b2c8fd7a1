#include "platform/image_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/tool_runner.h"

namespace torva::platform {
namespace {

using torva::testing::ScratchDir;

// True when another process holds the lock on the file `path` names now.
bool lockedElsewhere(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

TEST(ImageLockTest, ASecondRunWaitsSaysSoAndThenLocksTheFileThatReplacedTheOld) {
  ScratchDir dir;
  const std::string image = dir.file("image.bin");
  dir.write("image.bin", std::string("old"));
  std::string reason;
  std::optional<ImageLock> first = ImageLock::acquire(image, nullptr, reason);
  ASSERT_TRUE(first.has_value()) << reason;

  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t second = ::fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    first->release();  // the copy of the first run's descriptor that fork gave this process
    std::string why;
    std::optional<ImageLock> lock = ImageLock::acquire(
        image, [&] { (void)::write(toParent[1], "W", 1); }, why);
    if (!lock) ::_exit(1);
    // Holding it: tell the parent what the image holds, then hold on until told to end.
    FILE* in = std::fopen(image.c_str(), "rb");
    char text[4] = {};
    if (in == nullptr || std::fread(text, 1, 3, in) != 3) ::_exit(2);
    (void)::write(toParent[1], text, 3);
    char done;
    (void)::read(toChild[0], &done, 1);
    ::_exit(0);
  }
  char got[4] = {};
  ASSERT_EQ(::read(toParent[0], got, 1), 1);
  EXPECT_EQ(got[0], 'W');  // the second run said it waits

  // The first run commits: a new file renamed over the image, then the lock is released.
  dir.write("copy", std::string("new"));
  ASSERT_EQ(std::rename(dir.file("copy").c_str(), image.c_str()), 0);
  first->release();

  ASSERT_EQ(::read(toParent[0], got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "new");  // it works on the committed result
  EXPECT_TRUE(lockedElsewhere(image));    // and holds the file the name leads to now
  (void)::write(toChild[1], "E", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(lockedElsewhere(image));
}

TEST(ImageLockTest, AFreeImageIsLockedAtOnceWithoutWaiting) {
  ScratchDir dir;
  dir.write("image.bin", std::string("img"));
  ASSERT_EQ(::symlink("image.bin", dir.file("link.bin").c_str()), 0);
  bool waited = false;
  std::string reason;
  std::optional<ImageLock> lock = ImageLock::acquire(
      dir.file("link.bin"), [&] { waited = true; }, reason);
  ASSERT_TRUE(lock.has_value()) << reason;
  EXPECT_FALSE(waited);
  EXPECT_TRUE(lock->held());
  // The lock is on the file the link leads to; another process cannot take it.
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) ::_exit(lockedElsewhere(dir.file("image.bin")) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_EQ(status, 0);
}

TEST(ImageLockTest, AMissingImageGivesNoLockAndLeavesTheMessageToTheCaller) {
  ScratchDir dir;
  std::string reason = "stale";
  EXPECT_FALSE(ImageLock::acquire(dir.file("missing.bin"), nullptr, reason).has_value());
  EXPECT_EQ(reason, "");
}

}  // namespace
}  // namespace torva::platform
