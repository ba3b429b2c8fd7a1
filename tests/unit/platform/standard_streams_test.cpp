/*
 * Checks that descriptors 0, 1 and 2 get the null device when they are closed and stay untouched
 * when open. Left closed, their numbers would go to the next files opened, and printed text would
 * land in those. The checks run in child processes, because they close or replace the standard
 * streams, and report by exit code.
 */
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unit/platform/child_process.h"

namespace torva::platform {
namespace {

bool isNullDevice(int fd) {
  struct stat opened {};
  struct stat null {};
  // A descriptor doesn't tell its name, so the device numbers are compared.
  return ::fstat(fd, &opened) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(opened.st_mode) &&
         opened.st_rdev == null.st_rdev;
}

TEST(StandardStreamsTest, ClosedStreamsGetTheNullDeviceSoFilesTakeLaterNumbers) {
  // Each combination of closed streams, as a launcher may leave them.
  for (int closed = 1; closed < 8; ++closed) {
    const int result = testing::runInChild([closed] {
      for (int fd = 0; fd <= 2; ++fd) {
        // Bit n stands for descriptor n: mask 5 closes 0 and 2.
        if ((closed & (1 << fd)) != 0) ::close(fd);
      }
      if (!ensureStandardStreamsOpen()) return 10;
      for (int fd = 0; fd <= 2; ++fd) {
        if ((closed & (1 << fd)) != 0 && !isNullDevice(fd)) return 20 + fd;
      }
      // open takes the lowest free number, so one above 2 proves all three taken.
      const int file = ::open("/dev/zero", O_RDONLY);
      return file > 2 ? 0 : 30;
    });
    EXPECT_EQ(result, 0) << "closed streams mask " << closed;
  }
}

TEST(StandardStreamsTest, OpenStreamsAreLeftAsTheyAre) {
  const int result = testing::runInChild([] {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0 || ::dup2(pipeFds[1], 1) != 1) return 10;
    if (!ensureStandardStreamsOpen()) return 11;
    if (::write(1, "x", 1) != 1) return 12;
    char got = 0;
    return ::read(pipeFds[0], &got, 1) == 1 && got == 'x' ? 0 : 13;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace torva::platform
