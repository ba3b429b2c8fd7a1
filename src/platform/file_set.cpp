/*
 * Reduces a path to up to three keys: the file it reaches, its entry in a directory, and its
 * normalized spelling. A set keeps one map for each kind of key, leading back to the name as it
 * was added. Look-ups compute the same keys and try file, then place, then spelling. Keys describe
 * the file system when they were computed and are not refreshed later.
 */
#include "platform/file_set.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/file.h"

namespace torva::platform {
namespace {

#ifdef _WIN32
constexpr const char* SEPARATORS = "\\/";
#else
constexpr const char* SEPARATORS = "/";
#endif

// The last component of `path` ("" for a path that ends in a separator).
std::string lastComponent(const std::string& path) {
  const size_t slash = path.find_last_of(SEPARATORS);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
#ifdef _WIN32
  if (name.size() >= 2 && name[1] == ':') name = name.substr(2);  // "C:name"
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char first.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
  return name;
}

}  // namespace

FileIdentity fileIdentity(const std::string& path) {
  FileIdentity identity;
  if (path.empty()) return identity;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (!error) {
    // weakly_canonical accepts a path whose tail does not exist; an error leaves only this key
    // unset.
    const std::filesystem::path spelled = std::filesystem::weakly_canonical(absolute, error);
    if (!error) identity.spelled = spelled.lexically_normal().string();
  }
  if (std::optional<FileInfo> info = fileInfo(path)) {
    identity.file = std::pair{info->device, info->inode};
  }
  const std::string name = lastComponent(path);
  // "dir/", "dir/." and "dir/.." name a directory by a path, not an entry of one.
  if (name.empty() || name == "." || name == "..") return identity;
  // With "a/new.img" not yet created, the key is the device and inode of "a" plus "new.img".
  if (std::optional<FileInfo> directory = fileInfo(directoryOf(path));
      directory && directory->directory) {
    identity.place = std::tuple{directory->device, directory->inode, name};
  }
  return identity;
}

FileSet::FileSet(std::span<const std::string> paths) {
  for (const std::string& path : paths) add(path);
}

void FileSet::add(const std::string& path) { add(path, fileIdentity(path)); }

void FileSet::add(const std::string& path, const FileIdentity& identity) {
  // emplace leaves an existing entry alone, so the first name stays for each key separately.
  if (identity.file) files_.emplace(*identity.file, path);
  if (identity.place) places_.emplace(*identity.place, path);
  if (identity.spelled) spellings_.emplace(*identity.spelled, path);
}

std::optional<std::string> FileSet::find(const std::string& path) const {
  // An empty set answers without any system calls.
  if (empty()) return std::nullopt;
  return find(fileIdentity(path));
}

std::optional<std::string> FileSet::findFile(const std::string& path) const {
  if (files_.empty()) return std::nullopt;
  const std::optional<FileInfo> info = fileInfo(path);
  if (!info) return std::nullopt;
  if (auto found = files_.find(std::pair{info->device, info->inode}); found != files_.end()) {
    return found->second;
  }
  return std::nullopt;
}

std::optional<std::string> FileSet::find(const FileIdentity& identity) const {
  // A miss here falls through: a name added before its file existed has no file key, but its place
  // still matches once the file is created.
  if (identity.file) {
    if (auto found = files_.find(*identity.file); found != files_.end()) return found->second;
  }
  if (identity.place) {
    if (auto found = places_.find(*identity.place); found != places_.end()) return found->second;
  }
  if (identity.spelled) {
    if (auto found = spellings_.find(*identity.spelled); found != spellings_.end()) {
      return found->second;
    }
  }
  return std::nullopt;
}

}  // namespace torva::platform
