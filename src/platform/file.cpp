/*
 * Carries out the stream operations of File that need no system calls of their own, and the path
 * helpers built on the per-system functions. A File owns its stream: a move empties the source,
 * and the destructor closes what is left. opened() arms the read faults, which read and readByte
 * use up before they touch the stream; failed() reports them together with the stream's own error
 * flag.
 */
#include "platform/file.h"

#include <cerrno>
#include <climits>
#include <utility>

#include "platform/cleanup.h"
#include "platform/console.h"

namespace torva::platform {

File::~File() {
  if (stream_ != nullptr) std::fclose(stream_);
}

File::File(File&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)),
      readFaults_(other.readFaults_),
      readFailed_(other.readFailed_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = std::exchange(other.stream_, nullptr);
    readFaults_ = other.readFaults_;
    readFailed_ = other.readFailed_;
  }
  return *this;
}

File File::opened(std::FILE* stream, const std::string& path) {
  File file(stream);
  if (faultFails("read", path)) file.readFaults_ = UINT64_MAX;
  // Comes second, so with both faults armed the count is 1 and only the first read fails.
  if (faultFails("read-first", path)) file.readFaults_ = 1;
  return file;
}

size_t File::read(void* buffer, size_t n) {
  if (stream_ == nullptr || n == 0) return 0;
  if (readFaults_ > 0) {
    // One call uses up one fault, whatever n is. With a count of 1 the first read fails and the
    // second reads from the unmoved position, but readFailed_ stays set.
    --readFaults_;
    readFailed_ = true;
    errno = EIO;
    return 0;
  }
  return std::fread(buffer, 1, n, stream_);
}

size_t File::write(const void* buffer, size_t n) {
  if (stream_ == nullptr || n == 0) return 0;
  return std::fwrite(buffer, 1, n, stream_);
}

int File::readByte() {
  if (stream_ == nullptr) return -1;
  if (readFaults_ > 0) {
    --readFaults_;
    readFailed_ = true;
    errno = EIO;
    return -1;
  }
  int ch = std::fgetc(stream_);
  return ch == EOF ? -1 : ch;
}

bool File::writeByte(uint8_t byte) {
  return stream_ != nullptr && std::fputc(byte, stream_) != EOF;
}

bool File::seek(uint64_t offset) {
  // fseek takes a long: where that has 32 bits, an offset above 2147483647 is refused instead of
  // turning negative.
  if (stream_ == nullptr || offset > static_cast<uint64_t>(LONG_MAX)) return false;
  return std::fseek(stream_, static_cast<long>(offset), SEEK_SET) == 0;
}

uint64_t File::tell() {
  if (stream_ == nullptr) return 0;
  long position = std::ftell(stream_);
  return position < 0 ? 0 : static_cast<uint64_t>(position);
}

bool File::flush() { return stream_ != nullptr && std::fflush(stream_) == 0; }

bool File::close() {
  if (stream_ == nullptr) return true;
  // The error flag goes away with the stream, so it is read before fclose. A write that failed
  // earlier thus makes close() false even when closing succeeds.
  bool ok = std::ferror(stream_) == 0;
  ok = std::fclose(stream_) == 0 && ok;
  // fclose ends the stream even when it fails; without this the destructor would close it twice.
  stream_ = nullptr;
  return ok;
}

bool File::failed() const {
  // A closed file gives false whatever happened before, so ask before close().
  return stream_ != nullptr && (readFailed_ || std::ferror(stream_) != 0);
}

const char* describePathKind(PathKind kind) {
  switch (kind) {
    case PathKind::Missing:
      return "missing";
    case PathKind::Regular:
      return "a regular file";
    case PathKind::SymbolicLink:
      return "a symbolic link";
    case PathKind::Directory:
      return "a directory";
    case PathKind::CharacterDevice:
      return "a character device";
    case PathKind::BlockDevice:
      return "a block device";
    case PathKind::Fifo:
      return "a FIFO";
    case PathKind::Socket:
      return "a socket";
    case PathKind::Other:
      break;
  }
  return "a special file";
}

std::optional<std::string> operandRefusal(const std::string& path) {
  const PathKind kind = targetKind(path);
  if (kind == PathKind::Regular || kind == PathKind::Missing) return std::nullopt;
  return printableText(path) + " is " + describePathKind(kind) + ", not a regular file";
}

std::optional<std::string> createFreshFile(const std::string& directory,
                                           const std::string& prefix) {
  std::optional<TempFileGuard> created = createFreshWorkFile(directory, prefix);
  if (!created) return std::nullopt;
  std::string path = created->path();
  created->keep();  // the caller owns the file from here
  return path;
}

bool fileExists(const std::string& path) { return fileInfo(path).has_value(); }

}  // namespace torva::platform
