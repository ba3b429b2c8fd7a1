// A set of file names compared by what they lead to, so that two spellings of one file ("x",
// "./x", "dir/../x", a link to it) are found as one, in logarithmic time per look-up.
//
// A name has up to two identities: the file it leads to when that exists (device and inode,
// links followed), and its place: the identity of the directory that holds it and its last
// component (which names a new file before it exists). Two names are the same file when either
// identity matches.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace torva::platform {

struct FileIdentity {
  // The file itself (links followed), when it exists.
  std::optional<std::pair<uint64_t, uint64_t>> file;
  // Its directory (links followed) and its last component, when the directory exists; on Windows
  // the component is compared without regard to case.
  std::optional<std::tuple<uint64_t, uint64_t, std::string>> place;
  // The path made absolute, with the links of the part that exists resolved and ".", ".." and
  // doubled separators taken out: names a file in a directory that does not exist yet.
  std::optional<std::string> spelled;

  bool known() const { return file.has_value() || place.has_value() || spelled.has_value(); }
};

// The identities of `path`, looked up now (two or three system calls).
FileIdentity fileIdentity(const std::string& path);

class FileSet {
 public:
  FileSet() = default;
  // The set of `paths`, each looked up once.
  FileSet(std::span<const std::string> paths);    // NOLINT(google-explicit-constructor)
  FileSet(const std::vector<std::string>& paths)  // NOLINT(google-explicit-constructor)
      : FileSet(std::span<const std::string>(paths)) {}

  // Adds `path`; the first name added for an identity is the one find() gives.
  void add(const std::string& path);
  void add(const std::string& path, const FileIdentity& identity);
  // The name in the set that is the same file as `path` (or as `identity`), if any.
  std::optional<std::string> find(const std::string& path) const;
  std::optional<std::string> find(const FileIdentity& identity) const;
  // The name in the set that leads to the same existing file as `path` (links followed), if any:
  // places are not compared.
  std::optional<std::string> findFile(const std::string& path) const;
  bool empty() const { return files_.empty() && places_.empty() && spellings_.empty(); }

 private:
  std::map<std::pair<uint64_t, uint64_t>, std::string> files_;
  std::map<std::tuple<uint64_t, uint64_t, std::string>, std::string> places_;
  std::map<std::string, std::string> spellings_;
};

}  // namespace torva::platform
