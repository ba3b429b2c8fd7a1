#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/standard_streams.h"

namespace torva::platform {

bool ensureStandardStreamsOpen(ClosedStreams* closed) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (closed != nullptr) (fd == 0 ? closed->in : fd == 1 ? closed->out : closed->err) = true;
    // The lowest free descriptor is taken, and every one below fd is open by now, so this is fd.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

}  // namespace torva::platform
