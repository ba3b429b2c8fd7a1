/*
 * Opens files and answers questions about paths through POSIX calls. The open functions get a
 * descriptor first, since the flags they need are given there, and then wrap it in a C stream that
 * the File owns; until that succeeds the descriptor has to be closed by hand. Path queries turn
 * the result of stat or lstat into the shared types. replaceFileDurably joins the steps that put a
 * finished file in another's place, and their order matters.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"

namespace torva::platform {

namespace {

PathKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return PathKind::Regular;
  if (S_ISLNK(mode)) return PathKind::SymbolicLink;
  if (S_ISDIR(mode)) return PathKind::Directory;
  if (S_ISCHR(mode)) return PathKind::CharacterDevice;
  if (S_ISBLK(mode)) return PathKind::BlockDevice;
  if (S_ISFIFO(mode)) return PathKind::Fifo;
  if (S_ISSOCK(mode)) return PathKind::Socket;
  return PathKind::Other;
}

}  // namespace

std::optional<File> File::open(const std::string& path, OpenMode mode) {
  int flags = 0;
  const char* streamMode = "rb";
  switch (mode) {
    case OpenMode::Read:
      flags = O_RDONLY;
      streamMode = "rb";
      break;
    case OpenMode::ReadWrite:
      flags = O_RDWR;
      streamMode = "r+b";
      break;
    case OpenMode::Create:
      flags = O_RDWR | O_CREAT | O_TRUNC;
      // fdopen does not truncate, whatever the "w" suggests; O_TRUNC has emptied the file by then.
      streamMode = "w+b";
      break;
  }
  // The permission counts only when the file is created, and the umask narrows it: 022 leaves
  // 0644.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  std::FILE* stream = ::fdopen(fd, streamMode);
  if (stream == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  return opened(stream, path);
}

std::optional<File> File::createExclusive(const std::string& path) {
  // O_EXCL makes the check for the name and the creation one step, so two processes cannot both
  // get the file.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  std::FILE* stream = ::fdopen(fd, "w+b");
  if (stream == nullptr) {
    // Closing and unlinking may change errno, so the reason is kept across them. The file is
    // removed because this call created it, and the name would otherwise stay taken.
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = error;
    return std::nullopt;
  }
  return File(stream);
}

std::optional<File> File::openRegular(const std::string& path, std::string& reason) {
  reason.clear();
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file, or a link to nothing, leaves the reason empty.
    if (errno != ENOENT) {
      reason = printableText(path) + " can't be opened: " + lastSystemError();
    }
    return std::nullopt;
  }
  struct stat info {};
  // The check is made on the open descriptor, so the file examined is the one that will be read
  // even if the name changes meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const PathKind kind = kindOfMode(info.st_mode);
    reason = printableText(path) + " is " + describePathKind(kind) + ", not a regular file";
    ::close(fd);
    return std::nullopt;
  }
  // Reads of a regular file never wait anyway; the flag is cleared so that nothing relies on it.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    reason = printableText(path) + " can't be opened: " + lastSystemError();
    ::close(fd);
    return std::nullopt;
  }
  return opened(stream, path);
}

uint64_t File::size() {
  if (stream_ == nullptr) return 0;
  // fstat knows only what has reached the system; bytes still in the stream's buffer would be left
  // out of the size.
  std::fflush(stream_);
  struct stat info {};
  if (::fstat(::fileno(stream_), &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

// flush() gives false without a stream, so fileno is not reached with null.
bool File::sync() { return flush() && ::fsync(::fileno(stream_)) == 0; }

void File::startWriting(uint64_t offset, uint64_t length) {
  if (!flush()) return;
#if defined(SYNC_FILE_RANGE_WRITE)
  ::sync_file_range(::fileno(stream_), static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

PathKind pathKind(const std::string& path) {
  struct stat info {};
  // Any failure counts as Missing, a directory that may not be searched included.
  if (::lstat(path.c_str(), &info) != 0) return PathKind::Missing;
  return kindOfMode(info.st_mode);
}

PathKind targetKind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return PathKind::Missing;
  return kindOfMode(info.st_mode);
}

std::string lastSystemError() { return std::strerror(errno); }

std::optional<FileInfo> fileInfo(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileInfo result;
  result.regular = S_ISREG(info.st_mode);
  result.directory = S_ISDIR(info.st_mode);
  result.size = static_cast<uint64_t>(info.st_size);
  result.device = static_cast<uint64_t>(info.st_dev);
  result.inode = static_cast<uint64_t>(info.st_ino);
  // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
  result.mode = static_cast<uint32_t>(info.st_mode & 07777);
  result.owner = info.st_uid;
  result.group = info.st_gid;
  return result;
}

bool sameFile(const std::string& a, const std::string& b) {
  auto infoA = fileInfo(a);
  auto infoB = fileInfo(b);
  // Inode numbers are unique only within a device, so both must agree. Two equal names of a
  // missing file give false.
  return infoA && infoB && infoA->device == infoB->device && infoA->inode == infoB->inode;
}

bool renameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // EEXIST also comes for a plain file, hence the second look. It follows links, so a link to a
  // directory is accepted.
  return errno == EEXIST && targetKind(path) == PathKind::Directory;
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/name" the cut below would give an empty string; "a/b/c" gives "a/b".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string resolvePath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::string temporaryDirectory() {
  const char* chosen = std::getenv("TMPDIR");
  return chosen != nullptr && *chosen != '\0' ? chosen : "/tmp";
}

bool replaceFileDurably(const std::string& replacement, const std::string& target) {
  faultPoint("open-copy");
  int fd = ::open(replacement.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  struct stat info {};
  faultPoint("stat-image");
  // Without an existing target the replacement keeps its own owner and mode.
  if (::stat(target.c_str(), &info) == 0) {
    // Keeping the owner needs privileges; where it is refused the file keeps ours. The owner goes
    // first, since changing it may clear mode bits.
    faultPoint("fchown");
    [[maybe_unused]] int owned = ::fchown(fd, info.st_uid, info.st_gid);
    faultPoint("fchmod");
    ok = ::fchmod(fd, info.st_mode & 07777) == 0;
  }
  // Owner and mode before the flush, so that they reach the disk with the data: after a crash
  // the image is never there with the fresh file's own mode.
  faultPoint("fsync-copy");
  ok = ok && ::fsync(fd) == 0;
  faultPoint("close-copy");
  // close() stands first so that it runs even after an earlier failure.
  ok = ::close(fd) == 0 && ok;
  if (!ok) return false;
  faultPoint("rename");
  // Up to here the target is untouched, so false means the old file is still in place. The rename
  // swaps the name in one step, which needs both paths on one file system.
  if (std::rename(replacement.c_str(), target.c_str()) != 0) return false;
  faultPoint("open-directory");
  int dir = ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Flushing the directory makes the new name last through a crash. Its failure is not reported:
  // the target is already replaced, and false would say otherwise.
  if (dir >= 0) {
    faultPoint("fsync-directory");
    ::fsync(dir);
    faultPoint("close-directory");
    ::close(dir);
  }
  return true;
}

}  // namespace torva::platform
