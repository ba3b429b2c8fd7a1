#include <fcntl.h>
#include <io.h>

#include "platform/standard_streams.h"

namespace torva::platform {

bool ensureStandardStreamsOpen(ClosedStreams* closed) {
  // A descriptor without a system handle behind it (a program started with a stream closed, or
  // without a console) gets the null device, so that no file the tool opens takes its number.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::_get_osfhandle(fd) != -1) continue;
    if (closed != nullptr) (fd == 0 ? closed->in : fd == 1 ? closed->out : closed->err) = true;
    const int opened = ::_open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = ::_dup2(opened, fd) == 0;
      ::_close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

}  // namespace torva::platform
