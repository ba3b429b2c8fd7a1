#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <utility>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/windows_api.h"

namespace torva::platform {
namespace {

// Every file is opened with all three sharing modes: the Ctrl-C handler can then delete a work
// file that the run still has open, and a file can be renamed while another handle reads it, as
// on POSIX systems. The handles are not inherited by child processes.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isSeparator(char ch) { return ch == '\\' || ch == '/'; }

// A handle for asking about a file (any file or directory, links followed), not for its data.
HANDLE openForQuery(const std::string& path) {
  return ::CreateFileA(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

struct Identity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
};

std::optional<Identity> identityOf(const std::string& path) {
  HANDLE handle = openForQuery(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!known) return std::nullopt;
  return Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The kind of what an open handle leads to.
PathKind kindOfHandle(HANDLE handle) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      return PathKind::CharacterDevice;
    case FILE_TYPE_PIPE:
      return PathKind::Fifo;
    case FILE_TYPE_DISK:
      break;
    default:
      return PathKind::Other;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle, &info) == 0) return PathKind::Other;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory
                                                                 : PathKind::Regular;
}

// A stream on an open handle; the handle is closed when no stream can be made.
std::optional<std::FILE*> streamOf(HANDLE handle, int descriptorFlags, const char* streamMode) {
  const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), descriptorFlags);
  if (descriptor < 0) {
    ::CloseHandle(handle);
    return std::nullopt;
  }
  std::FILE* stream = ::_fdopen(descriptor, streamMode);
  if (stream == nullptr) {
    ::_close(descriptor);
    return std::nullopt;
  }
  return stream;
}

HANDLE handleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

}  // namespace

std::optional<File> File::open(const std::string& path, OpenMode mode) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  int descriptorFlags = _O_BINARY;
  const char* streamMode = "rb";
  switch (mode) {
    case OpenMode::Read:
      descriptorFlags |= _O_RDONLY;
      break;
    case OpenMode::ReadWrite:
      access |= GENERIC_WRITE;
      streamMode = "r+b";
      break;
    case OpenMode::Create:
      access |= GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      streamMode = "w+b";
      break;
  }
  HANDLE handle = ::CreateFileA(path.c_str(), access, SHARE_ALL, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  if (::GetFileType(handle) != FILE_TYPE_DISK && mode != OpenMode::Read) {
    // Devices such as CON or NUL are no files to edit.
    ::CloseHandle(handle);
    return std::nullopt;
  }
  std::optional<std::FILE*> stream = streamOf(handle, descriptorFlags, streamMode);
  if (!stream) return std::nullopt;
  return opened(*stream, path);
}

std::optional<File> File::createExclusive(const std::string& path) {
  // CREATE_NEW fails on any existing name, a symbolic link included, so no link is followed.
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
    return std::nullopt;
  }
  std::optional<std::FILE*> stream = streamOf(handle, _O_BINARY, "w+b");
  if (!stream) {
    ::DeleteFileA(path.c_str());
    errno = EMFILE;
    return std::nullopt;
  }
  return File(*stream);
}

std::optional<File> File::openRegular(const std::string& path, std::string& reason) {
  reason.clear();
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      reason = printableText(path) + " can't be opened: " + lastSystemError();
    }
    return std::nullopt;
  }
  const PathKind kind = kindOfHandle(handle);
  if (kind != PathKind::Regular) {
    reason = printableText(path) + " is " + describePathKind(kind) + ", not a regular file";
    ::CloseHandle(handle);
    return std::nullopt;
  }
  std::optional<std::FILE*> stream = streamOf(handle, _O_BINARY | _O_RDONLY, "rb");
  if (!stream) {
    reason = printableText(path) + " can't be opened: " + lastSystemError();
    return std::nullopt;
  }
  return opened(*stream, path);
}

uint64_t File::size() {
  if (stream_ == nullptr) return 0;
  std::fflush(stream_);
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(handleOf(stream_), &size) == 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

bool File::sync() { return flush() && ::FlushFileBuffers(handleOf(stream_)) != 0; }

void File::startWriting(uint64_t, uint64_t) { flush(); }

PathKind pathKind(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Devices such as NUL and CON have no attributes but can be opened.
    return targetKind(path);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::SymbolicLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Directory;
  return targetKind(path);
}

PathKind targetKind(const std::string& path) {
  HANDLE handle = openForQuery(path);
  if (handle == INVALID_HANDLE_VALUE) return PathKind::Missing;
  const PathKind kind = kindOfHandle(handle);
  ::CloseHandle(handle);
  return kind;
}

std::string lastSystemError() {
  const DWORD error = ::GetLastError();
  char text[512];
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
  // The system's text ends in ".\r\n"; a message has its own line end.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == '.' || text[length - 1] == ' ')) {
    --length;
  }
  if (length == 0) return "system error " + std::to_string(error);
  return std::string(text, length);
}

std::optional<FileInfo> fileInfo(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0) return std::nullopt;
  FileInfo result;
  result.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  result.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  // The permission bits as a POSIX system would show them: read-only or not.
  result.mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  if (result.directory) result.mode |= 0111;
  // A link is followed, and a device (CON, NUL, a pipe) is no regular file.
  HANDLE handle = openForQuery(path);
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) != 0) {
      result.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      result.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
      result.device = info.dwVolumeSerialNumber;
      result.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
      result.regular = !result.directory && ::GetFileType(handle) == FILE_TYPE_DISK;
    }
    ::CloseHandle(handle);
  }
  return result;
}

bool sameFile(const std::string& a, const std::string& b) {
  // Compared by identity only: a file whose identity cannot be read is the same as no other.
  auto identityA = identityOf(a);
  auto identityB = identityOf(b);
  return identityA && identityB && identityA->volume == identityB->volume &&
         identityA->indexHigh == identityB->indexHigh && identityA->indexLow == identityB->indexLow;
}

namespace {

// Moves `from` over `to`. Another process that holds `to` open for a moment (a virus scanner, the
// search indexer, a backup agent) makes the move fail with a sharing or access error; the move is
// tried again for a short, bounded time, as the system's own tools do, before it fails.
bool moveReplacing(const std::string& from, const std::string& to, DWORD flags) {
  constexpr DWORD FIRST_WAIT_MS = 5;
  constexpr DWORD LONGEST_WAIT_MS = 200;
  constexpr DWORD TOTAL_WAIT_MS = 2000;
  DWORD waited = 0;
  DWORD wait = FIRST_WAIT_MS;
  for (;;) {
    if (::MoveFileExA(from.c_str(), to.c_str(), flags | MOVEFILE_REPLACE_EXISTING) != 0) {
      return true;
    }
    const DWORD error = ::GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                      error == ERROR_ACCESS_DENIED;
    // A read-only target is refused for good, not held.
    const DWORD attributes = ::GetFileAttributesA(to.c_str());
    const bool readOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (!held || readOnly || waited >= TOTAL_WAIT_MS) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(wait);
    waited += wait;
    wait = wait * 2 < LONGEST_WAIT_MS ? wait * 2 : LONGEST_WAIT_MS;
  }
}

}  // namespace

bool renameFile(const std::string& from, const std::string& to) {
  return moveReplacing(from, to, 0);
}

bool removeFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

bool makeDirectory(const std::string& path) {
  if (::CreateDirectoryA(path.c_str(), nullptr) != 0) return true;
  return ::GetLastError() == ERROR_ALREADY_EXISTS && targetKind(path) == PathKind::Directory;
}

std::string directoryOf(const std::string& path) {
  // The drive ("C:") or the server and share ("\\server\share") that the path starts with.
  size_t rootEnd = 0;
  if (path.size() >= 2 && path[1] == ':') {
    rootEnd = 2;
  } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    size_t server = path.find_first_of("\\/", 2);
    size_t share = server == std::string::npos ? server : path.find_first_of("\\/", server + 1);
    if (share == std::string::npos) return path;
    rootEnd = share;
  }
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos || slash < rootEnd)
    return rootEnd > 0 ? path.substr(0, rootEnd) : ".";
  if (slash == rootEnd) return path.substr(0, rootEnd + 1);  // "C:\", "\" or "\\server\share\"
  return path.substr(0, slash);
}

std::string resolvePath(const std::string& path) {
  HANDLE handle = openForQuery(path);
  if (handle == INVALID_HANDLE_VALUE) return path;
  char resolved[MAX_PATH * 4];
  DWORD length = ::GetFinalPathNameByHandleA(handle, resolved, sizeof resolved,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(handle);
  if (length == 0 || length >= sizeof resolved) return path;
  std::string result(resolved, length);
  // The system answers in its long form: "\\?\C:\dir\file" or "\\?\UNC\server\share\file".
  if (result.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + result.substr(8);
  if (result.rfind("\\\\?\\", 0) == 0) return result.substr(4);
  return result;
}

std::string temporaryDirectory() {
  char buffer[MAX_PATH + 1];
  DWORD length = ::GetTempPathA(sizeof buffer, buffer);
  if (length == 0 || length > sizeof buffer) return ".";
  std::string result(buffer, length);
  // "C:\Temp\" becomes "C:\Temp"; a root such as "C:\" stays as it is.
  if (result.size() > 3 && isSeparator(result.back())) result.pop_back();
  return result;
}

bool replaceFileDurably(const std::string& replacement, const std::string& target) {
  HANDLE handle = ::CreateFileA(replacement.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool ok = ::FlushFileBuffers(handle) != 0;
  ok = ::CloseHandle(handle) != 0 && ok;
  if (!ok) return false;
  // The file keeps what it was: hidden, system and archive attributes go over to the new copy.
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if ((attributes & KEPT) != 0) ::SetFileAttributesA(replacement.c_str(), attributes & KEPT);
  }
  return moveReplacing(replacement, target, MOVEFILE_WRITE_THROUGH);
}

}  // namespace torva::platform
