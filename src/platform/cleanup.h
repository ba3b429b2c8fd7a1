// Temporary files that must not outlive the run, whatever way it ends.
//
// A guard registers its path; the path is removed when the guard is destroyed (unless kept), and
// by the SIGINT/SIGTERM handler, which then ends the process with the signal's usual status (on
// Windows by the console's Ctrl-C, Ctrl-Break and close handler). The
// handler needs the paths without allocating, so the registry is a fixed table owned by this
// layer: the one piece of process-wide state, because a signal reaches no context object.
#pragma once

#include <string>

namespace torva::platform {

// Installs the SIGINT/SIGTERM/SIGHUP handler (on Windows the console control handler); call once
// at program start.
void installSignalCleanup();

class TempFileGuard {
 public:
  TempFileGuard() = default;
  explicit TempFileGuard(std::string path);
  ~TempFileGuard();
  TempFileGuard(TempFileGuard&& other) noexcept;
  TempFileGuard& operator=(TempFileGuard&& other) noexcept;
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  const std::string& path() const { return path_; }
  bool active() const { return slot_ >= 0; }
  // Removes the file now.
  void remove();
  // Leaves the file in place (it was renamed or is wanted) and forgets it.
  void keep();

 private:
  std::string path_;
  int slot_ = -1;
};

}  // namespace torva::platform
