// Runs the built tool in a scratch directory, as a user would from a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torva::testing {

// A fresh temporary directory, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Path of a file inside the directory.
  std::string file(const std::string& name) const;
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  void write(const std::string& name, const std::string& text) const;
  std::vector<uint8_t> read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Names of the entries in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

struct ToolRun {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
};

// Makes `link` a symbolic link to `target`; false when the system refuses.
bool makeSymbolicLink(const std::string& target, const std::string& link);

// A fresh directory in the system's temporary directory, its name starting with `prefix`.
std::string makeTemporaryDirectory(const std::string& prefix);

// The command that runs `binary`: the binary itself, or, when it is the tool ("torva") and
// TORVA_TOOL is set, the words of TORVA_TOOL (such as "wine /path/torva.exe").
std::vector<std::string> toolCommand(const std::string& binary);
// True when the tool that `binary` stands for is a Windows program (TORVA_TOOL names a .exe).
bool toolIsWindowsProgram(const std::string& binary);

// Runs `binary` (through toolCommand) with `args` in `dir`, standard input fed from `stdinText`
// through a pipe (closed after it), standard output and error captured. The environment is the
// test's own, without NO_COLOR and _last entries, plus `extraEnv` ("NAME=value").
ToolRun runTool(const std::string& binary, const ScratchDir& dir,
                const std::vector<std::string>& args, const std::string& stdinText = "",
                const std::vector<std::string>& extraEnv = {});

// Runs a shell command line in `dir` (for peers such as lhasa); returns its exit status and output.
ToolRun runShell(const ScratchDir& dir, const std::string& commandLine);

// True when `program` is found on PATH.
bool haveProgram(const std::string& program);

}  // namespace torva::testing
