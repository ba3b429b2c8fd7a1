// Temporary files that must not outlive the run, whatever way it ends, and the commit that
// signals do not split.
//
// A guard registers its path; the path is removed when the guard is destroyed (unless kept), and
// by the SIGINT/SIGTERM/SIGHUP handler, which then ends the process with the signal's usual
// status. The handler needs the paths without allocating, so the registry is a table owned by
// this layer that grows in blocks as names are registered and never shrinks: the one piece of
// process-wide state, because a signal reaches no context object.
//
// A path is registered before the file is created: a signal between the two then finds the name
// in the table, and removing a name that was never created does no harm.
#pragma once

#include <optional>
#include <string>

namespace torva::platform {

class File;

// Installs the SIGINT/SIGTERM/SIGHUP handler (on Windows the console's Ctrl-C, Ctrl-Break and
// close handler, which runs the same clean-up); call once at program start.
void installSignalCleanup();

class TempFileGuard {
 public:
  TempFileGuard() = default;
  // Registers `path` for removal; the file need not exist yet. A directory is removed when it is
  // empty.
  explicit TempFileGuard(std::string path);
  ~TempFileGuard();
  TempFileGuard(TempFileGuard&& other) noexcept;
  TempFileGuard& operator=(TempFileGuard&& other) noexcept;
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  const std::string& path() const { return path_; }
  bool active() const { return slot_ >= 0; }
  // Whether the signal handler knows the path too (false when its table was full: the path is
  // then removed by the guard alone).
  bool registered() const;
  // Removes the file now (nothing happens when it does not exist).
  void remove();
  // Leaves the file in place (it was renamed or is wanted) and forgets it.
  void keep();

 private:
  std::string path_;
  int slot_ = -1;
};

// A new empty file in `directory` under a fresh name beginning with `prefix`, created exclusively
// (never through a symbolic link) and registered for clean-up before it is created. `file`, when
// given, receives the file open for reading and writing, so that the name is never opened again.
// nullopt when no file could be made (errno tells why).
std::optional<TempFileGuard> createFreshWorkFile(const std::string& directory,
                                                 const std::string& prefix, File* file = nullptr);

// The commit's critical section. While one is held, SIGINT, SIGTERM and SIGHUP are held back:
// a signal that arrives waits until the section ends. Then:
// - when `committed()` was called (the change is in place), the held signals are dropped and
//   stay held for the rest of the process, which goes on to report the committed result with
//   its normal status;
// - otherwise the held signal takes effect as usual (clean-up, then the signal's status), the
//   image being as it was.
// Sections do not nest.
class CommitSection {
 public:
  CommitSection();
  ~CommitSection();
  CommitSection(const CommitSection&) = delete;
  CommitSection& operator=(const CommitSection&) = delete;

  // The change is in place: from now on the run is to report it.
  void committed() { committed_ = true; }

 private:
  bool committed_ = false;
};

// A named step of the commit or of work-file handling, called just before the system call it
// names. The steps: replaceFileDurably's "open-copy", "stat-image", "fchown", "fchmod",
// "fsync-copy", "close-copy", "rename", "open-directory", "fsync-directory", "close-directory";
// "create-work-file" (createFreshWorkFile, with signals held); "close-work-file" and
// "rename-work-file" (WorkFile::putInPlace); "open-answer" and "rename-answer" (writeAnswer);
// "rename-staged" (StagedFiles::putInPlace, before each rename). In
// builds made for the tests (TORVA_FAULT_POINTS), when the environment variable TORVA_FAULT_SIGNAL
// is "NAME" or "NAME:SIGNAL" (a number), the signal (SIGINT when none is given) is raised here, so
// the fault tests can interrupt every step. In other builds it does nothing.
void faultPoint(const char* name);

// A named step that the fault tests make fail with an I/O error: in builds made for the tests,
// when the environment variable TORVA_FAULT_ERROR is "NAME:FILE" and `path` ends with FILE. The
// steps: "read" (every read of a file opened under that path fails with EIO) and "read-first"
// (its first read fails, later ones succeed). False elsewhere.
bool faultFails(const char* name, const std::string& path);

}  // namespace torva::platform
