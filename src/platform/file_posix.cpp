#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <utility>

#include "platform/file.h"

namespace torva::platform {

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
      streamMode = "w+b";
      break;
  }
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  std::FILE* stream = ::fdopen(fd, streamMode);
  if (stream == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  return File(stream);
}

uint64_t File::size() {
  if (stream_ == nullptr) return 0;
  std::fflush(stream_);
  struct stat info {};
  if (::fstat(::fileno(stream_), &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

bool File::sync() { return flush() && ::fsync(::fileno(stream_)) == 0; }

std::optional<FileInfo> fileInfo(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileInfo result;
  result.regular = S_ISREG(info.st_mode);
  result.directory = S_ISDIR(info.st_mode);
  result.size = static_cast<uint64_t>(info.st_size);
  result.device = static_cast<uint64_t>(info.st_dev);
  result.inode = static_cast<uint64_t>(info.st_ino);
  result.mode = static_cast<uint32_t>(info.st_mode & 07777);
  result.owner = info.st_uid;
  result.group = info.st_gid;
  return result;
}

bool sameFile(const std::string& a, const std::string& b) {
  auto infoA = fileInfo(a);
  auto infoB = fileInfo(b);
  return infoA && infoB && infoA->device == infoB->device && infoA->inode == infoB->inode;
}

bool renameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string resolvePath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::optional<std::string> createFreshFile(const std::string& directory,
                                           const std::string& prefix) {
  std::random_device seed;
  std::mt19937 generator(seed());
  static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name.push_back(LETTERS[generator() % (sizeof LETTERS - 1)]);
    std::string path = directory == "." ? name : directory + "/" + name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::string temporaryDirectory() {
  const char* chosen = std::getenv("TMPDIR");
  return chosen != nullptr && *chosen != '\0' ? chosen : "/tmp";
}

bool replaceFileDurably(const std::string& replacement, const std::string& target) {
  int fd = ::open(replacement.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  struct stat info {};
  if (ok && ::stat(target.c_str(), &info) == 0) {
    // Keeping the owner needs privileges; where it is refused the file keeps ours. The owner goes
    // first, since changing it may clear mode bits.
    [[maybe_unused]] int owned = ::fchown(fd, info.st_uid, info.st_gid);
    ok = ::fchmod(fd, info.st_mode & 07777) == 0;
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(replacement.c_str(), target.c_str()) != 0) return false;
  int dir = ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace torva::platform
